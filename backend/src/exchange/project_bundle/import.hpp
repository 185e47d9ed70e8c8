#pragma once
// Bringing a project bundle into the library as a new project: new ids, media and peak caches
// extracted into a new project folder, rows written in one transaction, the lexicon merged;
// any failure takes back what was written.
#include <expected>
#include <filesystem>

#include "base/command_error.hpp"
#include "exchange/project_bundle/archive.hpp"
#include "exchange/project_bundle/format.hpp"
#include "exchange/project_bundle/medium_probes.hpp"
#include "storage/db_state.hpp"
#include "storage/types.hpp"

namespace kerno::exchange::project_bundle {

// `budget` counts what the import writes and `probes` the media durations it measures; a
// library import hands the same two to all its projects.
std::expected<storage::types::ProjectDetail, base::command_error::CommandError> import_project_bundle_from_path_with_renames(
    const DbState& state, const std::filesystem::path& zip_path, const BundleRenames& renames, WriteBudget& budget,
    MediumProbes& probes);
std::expected<storage::types::ProjectDetail, base::command_error::CommandError> import_project_bundle_from_path_with_renames(
    const DbState& state, const std::filesystem::path& zip_path, const BundleRenames& renames, WriteBudget& budget);
std::expected<storage::types::ProjectDetail, base::command_error::CommandError> import_project_bundle_from_path_with_renames(
    const DbState& state, const std::filesystem::path& zip_path, const BundleRenames& renames);

}  // namespace kerno::exchange::project_bundle
