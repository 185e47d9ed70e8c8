#pragma once
// Before an exchange bundle is imported: the incoming files whose names collide with the
// library or with each other, a free name suggested for each, the user's overwrite-or-rename
// choices checked and turned into a rename map, and the apply that carries them out.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/command_error.hpp"
#include "exchange/library_bundle_cmd.hpp"
#include "exchange/project_bundle/format.hpp"
#include "storage/db_state.hpp"
#include "storage/sqlite.hpp"
#include "utils/json.hpp"

namespace kerno::exchange::name_conflict {

struct BundleFileNameConflict {
  std::string id;  // "c<n>", numbered over the whole bundle
  std::string incoming_name;
  std::string suggested_name;
  std::optional<std::string> existing_file_id;
  std::optional<std::string> existing_project_id;
  std::optional<std::string> existing_project_name;
  std::string source_project_label;
  std::string source_key;
};
void to_json(Json& j, const BundleFileNameConflict& c);

struct ExchangeBundleImportPreview {
  std::string zip_path;
  std::string kind;
  std::vector<BundleFileNameConflict> conflicts;
};
void to_json(Json& j, const ExchangeBundleImportPreview& p);

struct BundleFileNameResolution {
  std::string id;
  std::string action;  // "overwrite" or "rename"
  std::optional<std::string> rename_to;
  static std::expected<BundleFileNameResolution, std::string> from_json(const Json& j);
};

struct ImportPlan {
  project_bundle::BundleRenames renames;
  std::vector<std::string> deletions;  // library file ids, sorted, no repeats
};

// Reads the bundle (and the nested bundles of a library) and the library; writes only into a
// private staging folder that is gone when it returns.
std::expected<ExchangeBundleImportPreview, base::command_error::CommandError> preview_exchange_bundle_at(
    const DbState& state, const std::filesystem::path& path);

std::expected<ImportPlan, base::command_error::CommandError> plan_from_resolutions(
    const ExchangeBundleImportPreview& preview, const std::vector<BundleFileNameResolution>& resolutions);

// Recomputes the preview, checks the choices and imports; overwritten library files go only
// once their replacements are in.
std::expected<library_bundle_cmd::ImportExchangeBundleResult, base::command_error::CommandError> apply_exchange_bundle_inner(
    const DbState& state, const std::filesystem::path& zip_path,
    const std::vector<BundleFileNameResolution>& resolutions);

// Gives files set aside by an import that never finished (the program ended during it) their
// names back, where no other file took the name since, leaving alone those of `held_ids` (set
// aside by an import still running); answers how many.
std::expected<std::uint64_t, std::string> restore_set_aside_names(storage::Connection& conn,
                                                                  const std::vector<std::string>& held_ids);

}  // namespace kerno::exchange::name_conflict
