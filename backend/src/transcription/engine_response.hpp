#pragma once
// One transcription request's response read as JSON, with its failures logged and put
// into the user's words.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "utils/http.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::engine_response {

struct RequestFailure {
  std::string message;
  std::string error_code;
};

struct ResponseContext {
  std::filesystem::path app_data_root;
  const char* log_event;      // "transcribe" logs "ERROR transcribe connect ..."
  const char* status_prefix;  // "ASR HTTP" gives "ASR HTTP 500 Internal Server Error: {body}"
  std::uint64_t timeout_seconds;
};

// A 2xx JSON body, or the failure: no answer, a refused status (body cut to 500
// characters and redacted), or a body that is not JSON.
std::expected<Json, RequestFailure> json_answer(
    const std::expected<utils::http::HttpResponse, utils::http::HttpError>& response, const ResponseContext& context);

}  // namespace kerno::transcription::engine_response
