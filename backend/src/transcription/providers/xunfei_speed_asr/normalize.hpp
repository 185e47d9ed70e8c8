#pragma once
// The audio iFlytek is sent: 16 kHz mono 16-bit PCM in a WAV inside the run's work folder,
// made by ffmpeg; a ".pcm" file is taken as raw audio already and passed through. The
// conversion is killed and reaped when the run is cancelled or overruns its time-out.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "transcription/cancel_cmd.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr::normalize {

inline constexpr const char* kOutputName = "xunfei_normalized.wav";

// The ffmpeg arguments after the program name.
std::vector<std::string> conversion_arguments(const std::string& source, const std::string& output);

// The file to upload: the source itself for ".pcm" (any letter case), otherwise the
// converted WAV in `work_dir`. The conversion may take as long as a container repair of
// the source would (2 x duration + 120 s, 120 s to 2 h).
std::expected<std::filesystem::path, std::string> prepare_upload_wav(
    const std::filesystem::path& source, const std::filesystem::path& work_dir,
    const cancel_cmd::CancelContext& cancel);

// The same with a given ffmpeg program; each second of the time-out lasts `second` (tests
// shorten it).
std::expected<std::filesystem::path, std::string> prepare_upload_wav_with_program(
    const std::filesystem::path& program, const std::filesystem::path& source, const std::filesystem::path& work_dir,
    const cancel_cmd::CancelContext& cancel,
    std::chrono::milliseconds second = std::chrono::seconds(1));

}  // namespace kerno::transcription::providers::xunfei_speed_asr::normalize
