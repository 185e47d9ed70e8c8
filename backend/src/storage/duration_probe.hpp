#pragma once
// Media durations measured with ffprobe.
#include <chrono>
#include <filesystem>
#include <optional>

namespace kerno::storage::duration_probe {

inline constexpr std::chrono::milliseconds kProbeDeadline{30'000};

// The duration of `path` in seconds from the resolved ffprobe; none on any failure.
// ffprobe still running at the deadline is killed and reaped.
std::optional<double> probe_audio_duration_sec(const std::filesystem::path& path,
                                               std::chrono::milliseconds deadline = kProbeDeadline);

// The same with the program and the deadline given.
std::optional<double> probe_audio_duration_with(const std::filesystem::path& ffprobe,
                                                const std::filesystem::path& path,
                                                std::chrono::milliseconds deadline);

}  // namespace kerno::storage::duration_probe
