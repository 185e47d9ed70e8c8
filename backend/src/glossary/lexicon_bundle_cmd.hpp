#pragma once
// The lexicon bundle commands: export with its preview, import preview and import apply.
// No pooled connection is held while a file dialog is open.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/handle.hpp"
#include "glossary/lexicon_bundle/types.hpp"
#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::glossary::lexicon_bundle_cmd {

inline constexpr const char* kDefaultBundleFileName = "kerno-lexicon-bundle.json";
// Bounds a picked bundle file; its text travels to the page and back with the apply.
inline constexpr std::uint64_t kBundleFileLimit = 32ull << 20;

struct LexiconBundleImportPreviewResult {
  lexicon_bundle::types::LexiconBundleImportPreview preview;
  std::string bundle_json;
};
void to_json(Json& j, const LexiconBundleImportPreviewResult& r);

// Creates `path` (never replacing anything there) and writes `text`; a failed write removes
// the new file. Errors are the command's display texts.
std::expected<void, std::string> write_new_bundle_file(const std::filesystem::path& path, std::string_view text);

// The written path, or none when the save dialog was cancelled.
std::expected<std::optional<std::string>, std::string> lexicon_bundle_export(base::AppHandle& app, const DbState& state,
                                                                             bool stable_only,
                                                                             std::optional<std::string> optional_label);
std::expected<lexicon_bundle::types::LexiconBundleExportPreview, std::string>
lexicon_bundle_export_preview(const DbState& state, bool stable_only);
// None when the open dialog was cancelled.
std::expected<std::optional<LexiconBundleImportPreviewResult>, std::string> lexicon_bundle_import_preview(
    base::AppHandle& app, const DbState& state);
std::expected<lexicon_bundle::types::LexiconBundleImportApplyResult, std::string>
lexicon_bundle_import_apply(const DbState& state, std::string bundle_json,
                            std::vector<lexicon_bundle::types::LexiconBundleConflictResolution> resolutions);

}  // namespace kerno::glossary::lexicon_bundle_cmd
