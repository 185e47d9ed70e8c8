#pragma once
// Measuring the waveform peak caches of all projects and collecting orphans: peak sets of
// files that left the database and project folders of projects that did.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::audio::peaks::gc {

struct WaveformPeaksCacheInfo {
  std::string projects_root;
  std::uint64_t total_bytes = 0;
  std::uint64_t orphan_bytes = 0;
  std::uint32_t orphan_file_sets = 0;
  std::uint32_t orphan_project_dirs = 0;
  bool operator==(const WaveformPeaksCacheInfo&) const = default;
};
struct WaveformPeaksGcReport {
  std::uint32_t removed_file_sets = 0;
  std::uint32_t removed_project_dirs = 0;
  std::uint64_t freed_bytes = 0;
};
struct ClearOrphanWaveformPeaksResult {
  WaveformPeaksCacheInfo cache;
  WaveformPeaksGcReport gc;
};
void to_json(Json& j, const WaveformPeaksCacheInfo& v);
void to_json(Json& j, const WaveformPeaksGcReport& v);
void to_json(Json& j, const ClearOrphanWaveformPeaksResult& v);

using IdSet = std::set<std::string>;

std::expected<IdSet, std::string> list_project_ids(const DbState& state);
std::expected<IdSet, std::string> active_file_ids(const DbState& state, const std::string& project_id);
// The media folder of the project (or the legacy one under the data root), then the legacy
// folder when it is another one.
std::vector<std::filesystem::path> project_dirs_for_peaks_scan(const DbState& state, const std::string& project_id);

struct PeaksUsage {
  std::uint64_t total_bytes = 0;
  std::uint64_t orphan_bytes = 0;
  IdSet orphan_ids;
};
// Classifies the set files of "<project dir>/peaks" by file id; never fails.
PeaksUsage peaks_usage_for_project(const std::filesystem::path& project_dir, const IdSet& active_ids);

// Directories in "<root>/projects" named by a UUID that is not a project id. With no
// project ids at all nothing counts as orphaned.
std::vector<std::filesystem::path> orphan_project_dirs(const std::filesystem::path& app_data_root,
                                                       const IdSet& project_ids);

// Size of a file, or of a folder tree; symbolic links are never followed.
std::uint64_t dir_size_bytes(const std::filesystem::path& path);

std::expected<WaveformPeaksCacheInfo, std::string> inspect_waveform_peaks_cache(const DbState& state);
std::expected<WaveformPeaksGcReport, std::string> gc_orphan_waveform_peaks(const DbState& state);

// "waveform_peaks_cache_info" and "clear_orphan_waveform_peaks_cache".
std::expected<WaveformPeaksCacheInfo, std::string> waveform_peaks_cache_info(const DbState& state);
std::expected<ClearOrphanWaveformPeaksResult, std::string> clear_orphan_waveform_peaks_cache(const DbState& state);

}  // namespace kerno::audio::peaks::gc
