#pragma once
// The sentences a user sees when a transcription request fails: an error object in the
// engine's answer, a request that got no answer, and a refused status.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/http.hpp"

namespace kerno::transcription::error_texts {

// Longest engine-given text (error code or message) put into an error text, in characters.
inline constexpr std::size_t kEngineMessageChars = 500;

// The first kEngineMessageChars characters of an engine-given text.
std::string engine_message_snippet(std::string_view message);

// The engine's code and message are cut to kEngineMessageChars each.
std::string describe_transcribe_payload_error(std::string_view code, std::string_view message);

// `seconds`: the request's whole time-out.
std::string describe_transcribe_request_error(const utils::http::HttpError& error, std::uint64_t seconds);

// The local-token text for a 401 whose body names "invalid_local_token"; none otherwise.
std::optional<std::string> describe_transcribe_http_status_error(long status, std::string_view body);

}  // namespace kerno::transcription::error_texts
