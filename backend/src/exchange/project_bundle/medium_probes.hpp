#pragma once
// The media durations one bundle import measures, within one deadline for the whole import
// that starts with its first probe: each probe is given what is left of it, and none starts
// after it, after a probe has failed or once the program was told to stop. Files left without
// a duration are measured when they are first opened.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "storage/db_state.hpp"

namespace kerno::exchange::project_bundle {

inline constexpr std::chrono::milliseconds kImportProbeDeadline{60'000};

class MediumProbes {
 public:
  // Measures the file's medium within `deadline` and stores its duration; the duration, none
  // on failure.
  using Probe = std::function<std::optional<double>(const DbState&, const std::string& file_id,
                                                    const std::filesystem::path&, std::chrono::milliseconds deadline)>;

  // ffprobe through the duration cache, within `budget` for the whole import.
  explicit MediumProbes(std::chrono::milliseconds budget = kImportProbeDeadline);
  explicit MediumProbes(Probe probe, std::chrono::milliseconds budget = kImportProbeDeadline)
      : probe_(std::move(probe)), budget_(budget) {}

  // Gives the file the duration of its medium, while this import may still probe.
  void settle_duration(const DbState& state, const std::string& file_id, const std::filesystem::path& medium);

 private:
  Probe probe_;
  std::chrono::milliseconds budget_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool failed_ = false;
};

}  // namespace kerno::exchange::project_bundle
