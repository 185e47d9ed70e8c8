#pragma once
// AssemblyAI: the audio uploaded as a raw body, a transcript requested for it with the
// glossary's key terms, the transcript polled every 2 s until it completes, fails or the
// run's deadline passes, and the completed transcript converted into the normalised
// transcript document.
#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "transcription/providers/provider_run.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::assemblyai_adapter {

inline constexpr const char* kEngine = "assemblyai:v2";
inline constexpr const char* kEmptyResultWarning = "AssemblyAI 返回空分句；请检查音频与账户额度。";
inline constexpr std::chrono::seconds kPollInterval{2};
inline constexpr std::chrono::seconds kPollTimeout{30};

// From the start of the upload to the last poll: the bridge time-out plus the probed length
// of the audio, so that a long recording is not cut off while it is still being processed.
std::chrono::seconds overall_deadline(std::chrono::seconds timeout, std::optional<double> audio_duration_sec);

std::expected<Json, std::string> transcribe_assemblyai_native(const providers::ProviderRun& run);

// A completed transcript ("audio_duration" in seconds) as the normalised document.
std::expected<Json, std::string> assemblyai_transcript_json_to_kerno(const Json& transcript);

}  // namespace kerno::transcription::assemblyai_adapter
