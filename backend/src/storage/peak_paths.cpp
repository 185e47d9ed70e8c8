/*
 * Builds the names of a medium's cached peak files and deletes them. Cleanup by ids first checks
 * both ids, then resolves the project's folder, then removes the data files and finally the lock.
 */
#include "storage/peak_paths.hpp"

#include <system_error>

#include <fmt/format.h>

#include "storage/media_base/dir.hpp"
#include "utils/uuid.hpp"

namespace kerno::storage::peak_paths {

namespace fs = std::filesystem;

// Levels count from 0, so with four levels the names end in _L0 to _L3.
fs::path peak_file_path(const fs::path& peaks_dir, std::string_view file_id, int level) {
  return peaks_dir / fmt::format("{}_L{}.dat", file_id, level);
}

fs::path peak_meta_path(const fs::path& peaks_dir, std::string_view file_id) {
  return peaks_dir / fmt::format("{}.meta.json", file_id);
}

fs::path peak_lock_path(const fs::path& peaks_dir, std::string_view file_id) {
  return peaks_dir / fmt::format("{}.generating.lock", file_id);
}

void remove_peaks_data_for_file(const fs::path& folder, std::string_view file_id) {
  std::error_code ec;
  // Each call overwrites `ec` and nobody reads it, so a missing or undeletable file does not keep
  // the rest from being tried.
  for (int level = 0; level < kPeakLevels; ++level) fs::remove(peak_file_path(folder, file_id, level), ec);
  fs::remove(peak_meta_path(folder, file_id), ec);
}

void remove_peaks_for_file(const fs::path& folder, std::string_view file_id) {
  remove_peaks_data_for_file(folder, file_id);
  std::error_code ec;
  fs::remove(peak_lock_path(folder, file_id), ec);
}

fs::path project_peaks_dir(const DbState& state, std::string_view project_id) {
  auto dir = media_base::dir::media_project_dir(state.app_data_root, project_id);
  // "peaks" is appended to whichever folder was chosen.
  return (dir ? *dir : media_base::dir::audio_project_dir(state.app_data_root, project_id)) / "peaks";
}

void cleanup_peaks_for_file(const DbState& state, std::string_view project_id, std::string_view file_id) {
  // Both ids become parts of a path, so the check must come before any path is built.
  if (!utils::uuid::is_canonical(project_id) || !utils::uuid::is_canonical(file_id)) return;
  remove_peaks_for_file(project_peaks_dir(state, project_id), file_id);
}

}  // namespace kerno::storage::peak_paths
