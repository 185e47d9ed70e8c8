#pragma once
// The waveform peaks conversation with the page: whether a cached peak set may be served,
// removing stale data, taking a file's generation lock and queueing its generation, and
// the status of a set as the disk shows it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/peaks/file_set.hpp"
#include "audio/peaks/generate.hpp"
#include "base/handle.hpp"
#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::audio::peaks::peaks_cmd {

struct WaveformPeakLevelStatus {
  std::uint8_t level = 0;
  std::uint32_t pixels_per_second = 0;
  std::string path;
  bool exists = false;
};

struct WaveformPeaksStatus {
  std::vector<WaveformPeakLevelStatus> levels;
  std::optional<std::uint32_t> sample_rate;
  std::optional<double> duration_sec;
  bool generating = false;
};
void to_json(Json& j, const WaveformPeakLevelStatus& s);
void to_json(Json& j, const WaveformPeaksStatus& s);

// At most this many generations decode at once; the others wait their turn.
inline constexpr unsigned kGenerationWorkers = 2;

std::filesystem::path peaks_dir(const DbState& state, std::string_view project_id);

WaveformPeaksStatus status_from_disk(const std::filesystem::path& folder, std::string_view file_id,
                                     const std::optional<peaks::PeaksMetaFile>& meta);
// The status from disk; without a meta file its duration is `duration`.
WaveformPeaksStatus status_from_disk_with_duration(const std::filesystem::path& folder, std::string_view file_id,
                                                   const std::optional<peaks::PeaksMetaFile>& meta,
                                                   std::optional<double> duration);
// The meta file, or one made from the level 1 header when only that survives.
std::optional<peaks::PeaksMetaFile> load_existing_meta(const std::filesystem::path& folder,
                                                                std::string_view file_id);

// The largest usable of the caller's, ffprobe's and the container's durations. ffprobe's is the one
// remembered while the file's medium is unchanged (media_duration_cache), so an open of a file
// whose peaks are cached runs no ffprobe.
std::optional<double> best_duration(const DbState& state, const std::string& file_id,
                                    const std::filesystem::path& audio, std::optional<double> media_duration);

// The generation entry: direct decoding, then once more on an ffmpeg-rebuilt scratch WAV
// when the decoder's failure is one a rebuild cures.
std::expected<peaks::PeaksGenerationReport, std::string> generate_peaks_with_optional_ffmpeg_remux(
    const std::filesystem::path& audio, const std::filesystem::path& folder, std::string_view file_id,
    const generate::StillOwner& still_owner = {});

std::expected<WaveformPeaksStatus, std::string> ensure_waveform_peaks_sync_with_depth(
    const DbState& state, const std::string& project_id, const std::string& file_id, bool force,
    std::optional<double> media_duration, std::uint8_t depth);

// "ensure_waveform_peaks": the flow above on the blocking pool.
std::expected<WaveformPeaksStatus, std::string> ensure_waveform_peaks(base::AppHandle& app, const DbState& state,
                                                                      const std::string& project_id,
                                                                      const std::string& file_id,
                                                                      std::optional<bool> force,
                                                                      std::optional<double> media_duration_sec);

// At the program's end, after its stop request: running generations stop within a second of
// audio, queued ones start none, and each lets its lock go. Generations asked for later are refused.
void end_generations_for_exit();

// "waveform_peaks_status": the disk's picture, never failing.
WaveformPeaksStatus waveform_peaks_status(const DbState& state, const std::string& project_id,
                                          const std::string& file_id);

}  // namespace kerno::audio::peaks::peaks_cmd
