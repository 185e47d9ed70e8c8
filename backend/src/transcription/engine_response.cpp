/*
 * Sorts the outcome of one request into parsed JSON or a RequestFailure, checking in turn for a
 * missing response, a 2xx body and a refused status. Each failure is logged with context.log_event
 * before it is returned. Its error code is either inferred from the user's sentence or set to
 * "asr_payload".
 */
#include "transcription/engine_response.hpp"

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "transcription/error_texts.hpp"
#include "transcription/failure_class.hpp"
#include "utils/http.hpp"
#include "utils/json_input.hpp"
#include "utils/log_redact.hpp"

namespace kerno::transcription::engine_response {

std::expected<Json, RequestFailure> json_answer(
    const std::expected<utils::http::HttpResponse, utils::http::HttpError>& response, const ResponseContext& context) {
  auto log = [&](const std::string& line) { base::desktop_log::append_desktop_log_line(context.app_data_root, line); };
  // The code is read from the wording, so rewording a sentence in error_texts can change it: the
  // time-out text contains "请求超时" and therefore gives "sidecar_timeout".
  auto derived = [](std::string message) {
    std::string code = failure_class::infer_transcribe_error_code(message);
    return std::unexpected(RequestFailure{std::move(message), std::move(code)});
  };
  if (!response) {
    log(fmt::format("ERROR {} connect {}", context.log_event,
                    utils::log_redact::redact_secrets_for_log(response.error().message)));
    return derived(error_texts::describe_transcribe_request_error(response.error(), context.timeout_seconds));
  }
  if (response->ok()) {
    auto parsed = utils::json_input::parse(response->body);
    if (parsed) return std::move(*parsed);
    log(fmt::format("ERROR {} json {}", context.log_event, parsed.error().message));
    return std::unexpected(RequestFailure{parsed.error().message, "asr_payload"});
  }
  const std::string status = utils::http::status_with_reason(response->status);
  // The redacted snippet serves the log, the status lookup and the user's message alike, so the
  // lookup can only find a marker that is still in it.
  const std::string body = utils::log_redact::redact_http_body_snippet(response->body);
  log(fmt::format("ERROR {} http {} {}", context.log_event, status, body));
  if (auto described = error_texts::describe_transcribe_http_status_error(response->status, body))
    return derived(*described);
  return std::unexpected(
      RequestFailure{fmt::format("{} {}: {}", context.status_prefix, status, body), "asr_payload"});
}

}  // namespace kerno::transcription::engine_response
