#pragma once
// Names of the cached waveform peak files of one medium, in its project's "peaks" folder.
#include <filesystem>
#include <string_view>

#include "storage/db_state.hpp"

namespace kerno::storage::peak_paths {

inline constexpr int kPeakLevels = 4;

// "<file id>_L<level>.dat"
std::filesystem::path peak_file_path(const std::filesystem::path& peaks_dir, std::string_view file_id, int level);
// "<file id>.meta.json"
std::filesystem::path peak_meta_path(const std::filesystem::path& peaks_dir, std::string_view file_id);
// "<file id>.generating.lock"
std::filesystem::path peak_lock_path(const std::filesystem::path& peaks_dir, std::string_view file_id);

// Deletes the level files and the meta file; the lock and temporaries stay.
void remove_peaks_data_for_file(const std::filesystem::path& folder, std::string_view file_id);
// The same, then the lock file.
void remove_peaks_for_file(const std::filesystem::path& folder, std::string_view file_id);
// The project's peaks folder under the media base, or under the data root when the
// media base is unusable.
std::filesystem::path project_peaks_dir(const DbState& state, std::string_view project_id);

// Removes every level file, the metadata and the lock of one medium; the folder stays.
// Ids that are not canonical UUIDs name no files here. Errors are ignored.
void cleanup_peaks_for_file(const DbState& state, std::string_view project_id, std::string_view file_id);

}  // namespace kerno::storage::peak_paths
