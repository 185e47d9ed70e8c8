#pragma once
// Library bundles: every project of the library as a nested project bundle plus one lexicon,
// written through the project bundle writer and read back project by project.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/command_error.hpp"
#include "exchange/project_bundle/format.hpp"
#include "storage/db_state.hpp"
#include "storage/types.hpp"
#include "utils/json.hpp"

namespace kerno::exchange::library_bundle_cmd {

inline constexpr const char* kEmptyLibrary = "内容库中没有可导出的项目。";

// The answer of every bundle import.
struct ImportExchangeBundleResult {
  storage::types::ProjectDetail project;  // the last project imported
  std::size_t imported_count = 0;
  std::vector<std::string> failed_labels;
  std::optional<std::string> lexicon_warning;
};
// {project, importedCount, failedCount, failedLabels, lexiconWarning (left out when none)}.
void to_json(Json& j, const ImportExchangeBundleResult& r);

// The override segments stand in for the stored ones of that file of that project.
std::expected<std::string, base::command_error::CommandError> export_library_bundle_to_path(
    const DbState& state, const std::filesystem::path& target, const std::optional<std::string>& override_project_id,
    const std::optional<std::string>& override_file_id, std::vector<storage::types::SegmentDto> override_segments);

// Imports each nested project on its own; fails only when none could be imported.
std::expected<ImportExchangeBundleResult, base::command_error::CommandError> import_library_bundle_from_path_with_renames(
    const DbState& state, const std::filesystem::path& zip_path, const project_bundle::BundleRenames& renames);

// Whether a library manifest entry names a nested bundle this system reads.
bool safe_nested_entry(const std::string& entry);

}  // namespace kerno::exchange::library_bundle_cmd
