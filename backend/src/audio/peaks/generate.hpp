#pragma once
// Decoding one audio file from start to end into its four peak levels and writing the
// level files and the meta file of its file id.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/peaks/file_set.hpp"

namespace kerno::audio::peaks::generate {

// Min/max columns of one level, filled from the mono mix one value at a time.
class LevelWriter {
 public:
  LevelWriter(std::uint8_t level, std::uint64_t samples_per_peak);

  void feed(float v) {
    if (count_ == 0) {
      min_ = max_ = v;
    } else {
      if (v < min_) min_ = v;
      if (v > max_) max_ = v;
    }
    if (++count_ == samples_per_peak_) emit();
  }
  // The same for `n` values in a row.
  void feed_block(const float* v, std::size_t n);
  // Closes an open, partly filled column.
  void finish();
  // Writes "<level path minus extension>.dat.tmp", then renames it over the level path.
  std::expected<void, std::string> write_dat(const std::filesystem::path& level_path, std::uint32_t sample_rate) const;

  std::uint8_t level() const { return level_; }
  std::uint64_t samples_per_peak() const { return samples_per_peak_; }
  const std::vector<std::pair<std::int16_t, std::int16_t>>& columns() const { return columns_; }

 private:
  void emit();

  std::uint8_t level_;
  std::uint64_t samples_per_peak_;
  std::vector<std::pair<std::int16_t, std::int16_t>> columns_;
  std::uint64_t count_ = 0;
  float min_ = std::numeric_limits<float>::max();
  float max_ = -std::numeric_limits<float>::max();
};

// An amplitude clamped to [-1, 1], times 32,767, rounded half away from zero (NaN is 0).
std::int16_t peak_value(float v);

// Answers whether the generation may go on and write the set (its lock was not reclaimed, the
// program is not ending).
using StillOwner = std::function<bool()>;

// Decodes `audio` and writes the set of `file_id` in `folder`. `fingerprint_of` names the
// file whose fingerprint goes into the meta file (the audio itself when empty).
// `allow_incomplete` switches off the check against the container's declared length.
std::expected<peaks::PeaksGenerationReport, std::string> generate_all_levels_inner(
    const std::filesystem::path& audio, const std::filesystem::path& folder, std::string_view file_id,
    bool allow_incomplete, const std::optional<std::filesystem::path>& fingerprint_of = std::nullopt,
    const StillOwner& still_owner = {});

// The container's declared duration (frames / sample rate); nothing is decoded.
std::optional<double> probe_track_duration_sec(const std::filesystem::path& audio);

}  // namespace kerno::audio::peaks::generate
