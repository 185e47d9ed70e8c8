#pragma once
// Bringing a project bundle into the library as a new project: new ids, media and peak caches
// extracted into a new project folder, rows written in one transaction, the lexicon merged;
// any failure takes back what was written.
#include <expected>
#include <filesystem>

#include "command_error.hpp"
#include "db_state.hpp"
#include "project/project_bundle_cmd/bundle_archive.hpp"
#include "project/project_bundle_cmd/bundle_format.hpp"
#include "project/types.hpp"

namespace kerno::project::project_bundle_cmd {

// `budget` counts what the import writes; a library import hands one budget to all its projects.
std::expected<types::ProjectDetail, command_error::CommandError> import_project_bundle_from_path_with_renames(
    const DbState& state, const std::filesystem::path& zip_path, const BundleRenames& renames, WriteBudget& budget);
std::expected<types::ProjectDetail, command_error::CommandError> import_project_bundle_from_path_with_renames(
    const DbState& state, const std::filesystem::path& zip_path, const BundleRenames& renames);

}  // namespace kerno::project::project_bundle_cmd
