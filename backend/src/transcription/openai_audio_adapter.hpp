#pragma once
// An OpenAI-compatible audio transcription endpoint: the audio posted as a multipart form
// asking for the verbose answer with word and segment times, and that answer converted
// into the normalised transcript document.
#include <expected>
#include <string>

#include "transcription/providers/provider_run.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::openai_audio_adapter {

inline constexpr const char* kModel = "whisper-1";
inline constexpr const char* kEngine = "openai:whisper-1:verbose_json";
inline constexpr const char* kEmptyTextWarning = "OpenAI 返回空文本；请检查音频与模型。";

// The whole request and its answer; the endpoint is the bridge's URL as it is.
std::expected<Json, std::string> transcribe_openai_native(const providers::ProviderRun& run);

// The verbose answer as the normalised document (Chinese message for an "error" object or
// a segment without a numeric start).
std::expected<Json, std::string> openai_verbose_json_to_kerno(const Json& answer);

}  // namespace kerno::transcription::openai_audio_adapter
