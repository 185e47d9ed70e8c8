#pragma once
// The on-disk peak file set of one medium: four level files (min/max columns at 2, 20,
// 200 and 800 per second, binary waveform data version 2), the meta file recording what
// they were made from, and the generation lock; staleness, measuring and removal.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "storage/peak_paths.hpp"

namespace kerno::audio::peaks {

struct PeakLevel {
  std::uint8_t level;
  std::uint32_t pixels_per_second;
};
inline constexpr std::array<PeakLevel, 4> PEAK_LEVELS{{{0, 2}, {1, 20}, {2, 200}, {3, 800}}};

inline constexpr std::uint32_t kLevelFileVersion = 2;
inline constexpr std::uint64_t kLevelHeaderBytes = 24;

// max(1, floor(max(1, rate) / pixels per second)).
std::uint64_t samples_per_peak(std::uint32_t sample_rate, std::uint32_t pixels_per_second);

// "<file id>.peaks-remux.wav": the scratch WAV of the generator's ffmpeg fallback.
std::filesystem::path peaks_remux_scratch_path(const std::filesystem::path& folder, std::string_view file_id);

struct AudioFingerprint {
  std::uint64_t size = 0;
  std::uint64_t mtime_ms = 0;
  bool operator==(const AudioFingerprint&) const = default;
};

struct PeaksMetaFile {
  std::uint32_t sample_rate = 0;
  double duration_sec = 0;
  std::vector<std::uint8_t> generated_levels;
  std::optional<AudioFingerprint> fingerprint;
};

struct PeaksGenerationReport {
  std::optional<AudioFingerprint> fingerprint;
  std::vector<std::uint8_t> generated_levels;
  double duration_sec = 0;
  std::uint32_t sample_rate = 0;
};

// The header of one level file, with the file's length.
struct LevelHeader {
  std::uint32_t version = 0, flags = 0, sample_rate = 0, samples_per_pixel = 0, length = 0, channels = 0;
  std::uint64_t file_bytes = 0;
};
// Reads the first 24 bytes only; none when the file is missing or shorter.
std::optional<LevelHeader> read_level_header(const std::filesystem::path& path);

// The held generation lock of one file id. It remembers the lock file's inode: once the
// file at its path is another one (reclaimed and taken anew), this guard owns nothing
// and its release leaves that file alone.
class PeaksGenerationLock {
 public:
  PeaksGenerationLock(std::filesystem::path path, int fd, dev_t dev, ino_t ino);
  PeaksGenerationLock(PeaksGenerationLock&& o) noexcept;
  PeaksGenerationLock& operator=(PeaksGenerationLock&&) = delete;
  PeaksGenerationLock(const PeaksGenerationLock&) = delete;
  ~PeaksGenerationLock();

  const std::filesystem::path& path() const { return path_; }
  // The lock file at the path is still the one this guard created.
  bool still_owned() const;
  // Sets the lock file's modification time to now: its age counts from here.
  void touch() const;
  // Deletes the lock file when it is still ours and closes the handle; idempotent.
  void release();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// Acquired: the guard; busy (the lock file exists): none; otherwise the error text.
std::expected<std::optional<PeaksGenerationLock>, std::string> try_acquire_peaks_lock(
    const std::filesystem::path& folder, std::string_view file_id);

// Deletes a lock older than its age limit (and the fallback's scratch WAV); true when it did.
bool reclaim_stale_peaks_lock(const std::filesystem::path& folder, std::string_view file_id,
                              std::optional<double> expected_duration_sec);
// min(0.35 x d + 60, 900) seconds for a usable expected duration d, else 120.
double stale_lock_age_limit_sec(std::optional<double> expected_duration_sec);

bool all_peak_levels_exist(const std::filesystem::path& folder, std::string_view file_id);
bool peaks_generation_in_progress(const std::filesystem::path& folder, std::string_view file_id);

// Most bytes a meta file may hold: it carries a few numbers, so anything larger is refused unread.
inline constexpr std::uint64_t kPeaksMetaLimit = 64ull << 10;

// None when the file is missing, larger than kPeaksMetaLimit or not a meta document.
std::optional<PeaksMetaFile> load_peaks_meta(const std::filesystem::path& folder, std::string_view file_id);
// Compact JSON, keys in their fixed order.
std::string peaks_meta_json(const PeaksGenerationReport& report);
// Writes "<id>.meta.json.tmp" and renames it over the meta file.
std::expected<void, std::string> write_peaks_meta(const std::filesystem::path& folder, std::string_view file_id,
                                                  const PeaksGenerationReport& report);

std::expected<AudioFingerprint, std::string> audio_file_fingerprint(const std::filesystem::path& audio);

struct StaleCheckOptions {
  std::optional<double> expected_duration_sec;
};

// True when the complete set may not be served as it is; an error only when the audio
// cannot be fingerprinted. Reads level headers and sizes, never whole level files.
std::expected<bool, std::string> peaks_cache_is_stale(const std::filesystem::path& folder, std::string_view file_id,
                                                      const std::filesystem::path& audio,
                                                      const StaleCheckOptions& options);

// Bytes of the four level files and the meta file (links followed, missing = 0).
std::uint64_t peaks_disk_bytes_for_file(const std::filesystem::path& folder, std::string_view file_id);


}  // namespace kerno::audio::peaks
