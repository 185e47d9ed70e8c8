/*
 * Makes one POST through the given HTTP client and turns whatever happens into an answer or a
 * failure, each stamped with the milliseconds since the call began. Headers are checked before the
 * send, a chunk callback gathers status and body during it, and the code after it picks the
 * result. An answer that has begun takes precedence over a later transport error.
 */
#include "transcription/xunfei_probe_http.hpp"

#include <optional>

#include <fmt/format.h>

namespace kerno::transcription::xunfei_probe_http {

namespace http = utils::http;
using std::chrono::steady_clock;

OstProbeOutcome send_ost_credentials_probe(const http::HttpClient& client, const std::string& url,
                                           const std::string& body, const http::Headers& headers,
                                           std::chrono::milliseconds timeout) {
  const auto start = steady_clock::now();
  auto elapsed_ms = [&] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - start).count());
  };
  http::HttpRequest request{.method = "POST", .url = url, .headers = {{"accept", "application/json"}}, .body = body,
                            .total_timeout = timeout, .redirects_keep_host = true};
  for (const auto& [name, value] : headers) {
    if (!http::is_valid_header_name(name) || !http::is_valid_header_value(value))
      return OstProbeFailure{OstProbeFailureKind::Other, fmt::format("invalid HTTP header `{}`", name), elapsed_ms(),
                             timeout};
    request.headers.emplace_back(name, value);
  }
  // The status as soon as the answer starts, the body as it comes.
  std::optional<OstProbeAnswer> answer;
  request.on_body_chunk = [&](const http::HttpResponse& head, std::string_view chunk) {
    // Latency is fixed at the first chunk, so a long body does not add to it.
    if (!answer) answer = OstProbeAnswer{head.status, {}, elapsed_ms()};
    answer->body.append(chunk);
    return true;
  };
  auto sent = client.send(request);
  if (sent) {
    // A response without body bytes never reaches the callback; its latency then covers the whole
    // send.
    if (!answer) answer = OstProbeAnswer{sent->status, {}, elapsed_ms()};
    return *answer;
  }
  // A status already received shows that the server replied, so a break in the middle of the body
  // still counts as an answer.
  if (answer) {
    answer->body.clear();  // the answer arrived but its body could not be read whole
    return *answer;
  }
  const auto kind = sent.error().kind == http::HttpErrorKind::Timeout   ? OstProbeFailureKind::Timeout
                    : sent.error().kind == http::HttpErrorKind::Connect ? OstProbeFailureKind::Connect
                                                                         : OstProbeFailureKind::Other;
  return OstProbeFailure{kind, sent.error().message, elapsed_ms(), timeout};
}

}  // namespace kerno::transcription::xunfei_probe_http
