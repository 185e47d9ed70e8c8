#pragma once
// The storage half of copying and moving a file between projects: its waveform peaks
// and its medium (a move carries only a medium in the source project's folders).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/db_state.hpp"

namespace kerno::storage::file_storage_transfer {

// True when `medium` (canonical) lies in one of the project's folders: projects/<id> under
// the media base or under the data root.
bool in_project_folders(const DbState& state, const std::filesystem::path& media_base, std::string_view project_id,
                        const std::filesystem::path& medium);

// Copies the peaks under the new id and the medium as <new id>.<ext> into the destination
// project, wherever the medium lies. Yields the stored path of the copied medium, or none
// when there was no medium to copy. A failure after the medium was copied removes that copy again.
std::expected<std::optional<std::string>, std::string> copy_file_storage_between_projects(
    const DbState& state, std::string_view src_file_id, std::string_view new_file_id, std::string_view src_project_id,
    std::string_view dest_project_id, const std::optional<std::string>& audio_path);

// Moves the peaks and the medium from one project's folders into the other's. Yields the
// stored path of the moved medium, or none when it stayed. An existing file of the same
// name in the destination is never replaced.
std::expected<std::optional<std::string>, std::string> relocate_file_storage_between_projects(
    const DbState& state, std::string_view file_id, std::string_view from_project_id, std::string_view to_project_id,
    const std::optional<std::string>& audio_path);

}  // namespace kerno::storage::file_storage_transfer
