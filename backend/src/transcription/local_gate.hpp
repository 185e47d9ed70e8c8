#pragma once
// Before audio goes to the local engine: the base URL must be the engine's loopback
// address, a launch of this process must be over, the listener must be this user's,
// "/health" must show this system's engine ready with the chosen model and language (and
// a token for it when another process manages it), and "/" must offer asynchronous jobs.
// Each refusal is one sentence.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "utils/json.hpp"

namespace kerno::transcription::local_gate {

inline constexpr const char* kDefaultBaseUrl = "http://127.0.0.1:8741";

// "asrBaseUrl" or the default, trailing "/" removed.
std::string engine_base_url(const std::optional<std::string>& asr_base_url);

std::expected<void, std::string> validate_local_asr_base_url(std::string_view base_url);

std::expected<void, std::string> local_transcribe_gate_from_health(const Json& health,
                                                                   const std::optional<std::string>& preferred_model);

// The chosen recognition language must be one that "/health" lists in
// "recognition_languages" ("auto" needs any); an engine that lists none is not judged.
std::expected<void, std::string> local_transcribe_gate_for_language(const Json& health, std::string_view language);

std::expected<void, std::string> local_transcribe_gate_from_directory(const Json& directory);

// Every check against the engine, 8 s per request, never through a proxy.
std::expected<void, std::string> assert_local_asr_ready_for_transcribe(std::string_view base_url,
                                                                       const std::filesystem::path& app_data_root);

}  // namespace kerno::transcription::local_gate
