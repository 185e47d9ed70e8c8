#pragma once
// The one blocking POST of the iFlytek credential probe: the signed body goes out, the
// answer's status and whole body text come back, or how it failed. No retry.
#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "utils/http.hpp"

namespace kerno::transcription::xunfei_probe_http {

struct OstProbeAnswer {
  long status = 0;
  std::string body;  // empty when it could not be read
  std::uint64_t latency_ms = 0;
};

enum class OstProbeFailureKind { Timeout, Connect, Other };

struct OstProbeFailure {
  OstProbeFailureKind kind = OstProbeFailureKind::Other;
  std::string message;
  std::uint64_t latency_ms = 0;
  std::chrono::milliseconds timeout{0};  // the time-out the request had
};

using OstProbeOutcome = std::variant<OstProbeAnswer, OstProbeFailure>;

// "accept: application/json" and then `headers`; a header that is not valid HTTP fails
// the send before anything leaves.
OstProbeOutcome send_ost_credentials_probe(const utils::http::HttpClient& client, const std::string& url,
                                           const std::string& body, const utils::http::Headers& headers,
                                           std::chrono::milliseconds timeout);

}  // namespace kerno::transcription::xunfei_probe_http
