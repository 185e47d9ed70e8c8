#pragma once
// A recording whose tone changes every second, and readers of SDL's disk-driver capture
// (float stereo at 48 kHz) that tell from the captured audio which second was played.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace kerno::testing {

inline constexpr int kCaptureRate = 48000;

// The tone of second `k` of the stepped recording: 200 Hz, 300 Hz, ... 100 Hz apart.
double stepped_tone_hz(int second);

// A 48 kHz mono WAV, `seconds` long, whose second k is a half-scale sine at stepped_tone_hz(k).
void write_stepped_tones_wav(const std::filesystem::path& path, int seconds);

// Frames written to the capture so far.
std::size_t capture_frames(const std::filesystem::path& capture);

// The left channel of the capture.
std::vector<float> capture_left_channel(const std::filesystem::path& capture);

// Seconds between the first and the last clearly audible sample; `first` gets the first's index.
double audible_seconds(const std::vector<float>& left, std::size_t& first);

// The second of the recording heard in the 50 ms window at `frame`, or none when the window
// is (mostly) silent. `seconds` is the recording's length.
std::optional<int> second_heard_at(const std::vector<float>& left, std::size_t frame, int seconds);

// The longest run of silent milliseconds (mean square under 1e-4) in frames [from, to).
double longest_silence_ms(const std::vector<float>& left, std::size_t from, std::size_t to);

// The first frame at or after `from` whose window plays second `second`, searching in 10 ms steps.
std::optional<std::size_t> first_frame_of_second(const std::vector<float>& left, std::size_t from, int second,
                                                 int seconds);

}  // namespace kerno::testing
