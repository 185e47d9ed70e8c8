#pragma once
// Rebuilding a damaged audio file as a 16-bit PCM WAV with the ffmpeg program, the
// time-out such a rebuild gets, and which decoder failures justify one.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kerno::audio::peaks::ffmpeg {

inline constexpr std::chrono::seconds kMinRemuxTimeout{120};
inline constexpr std::chrono::seconds kMaxRemuxTimeout{7200};

// True for decoder texts a container rebuild can cure (failed probe, missing track or
// sample rate, a decoder that cannot be built, RIFF or malformed data).
bool decoder_error_eligible_for_ffmpeg_remux(std::string_view error);

// The time-out of a remux of `audio`: 120 s when it cannot be measured, otherwise
// max(ceil(2 x duration) + 120, size / 2 MiB + 120) seconds, at most 7,200.
std::chrono::seconds remux_timeout_for(const std::filesystem::path& audio);

// The ffmpeg arguments after the program name.
std::vector<std::string> remux_arguments(const std::string& input, const std::string& output, bool keep_channels);

// Runs `program` (ffmpeg) on `input` into `output`; the time-out is clamped to
// 120..7,200 s, each of its seconds lasting `second` (tests shorten it). A partial output
// is left for the caller.
std::expected<void, std::string> remux_with_program(const std::filesystem::path& program,
                                                    const std::filesystem::path& input,
                                                    const std::filesystem::path& output,
                                                    std::chrono::seconds timeout, bool keep_channels,
                                                    std::chrono::milliseconds second = std::chrono::seconds(1));

// The same with the shipped ffmpeg (or "ffmpeg" from the search path).
std::expected<void, std::string> remux_audio_to_pcm_wav_with_options(const std::filesystem::path& input,
                                                                     const std::filesystem::path& output,
                                                                     std::chrono::seconds timeout, bool keep_channels);

}  // namespace kerno::audio::peaks::ffmpeg
