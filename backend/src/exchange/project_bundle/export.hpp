#pragma once
// Writing a project bundle: the project's files with audio, their peak caches and segments,
// the edit log and optionally the lexicon, built beside the target and renamed onto it.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "base/command_error.hpp"
#include "storage/db_state.hpp"
#include "storage/types.hpp"
#include "utils/zip_archive.hpp"

namespace kerno::exchange::project_bundle {

// `segments` stand in for the stored ones of `file_id` (the editor's unsaved state); an empty
// `file_id` takes every file from the database. Gives the target path as text.
std::expected<std::string, base::command_error::CommandError> export_project_bundle_to_path(
    const DbState& state, const std::string& project_id, const std::string& file_id,
    const std::filesystem::path& target, std::vector<storage::types::SegmentDto> segments, bool include_lexicon);

// A failed commit: the target taken meanwhile, or the archive not finished.
base::command_error::CommandError bundle_commit_error(const utils::zip::Error& error);

// The target with its extension replaced by `extension` ("zip.part", "library-staging", ...).
std::filesystem::path beside_target(const std::filesystem::path& target, const char* extension);

}  // namespace kerno::exchange::project_bundle
