#pragma once
// The iFlytek credential probe: a query for a task id that never names a real task, signed
// exactly as a real query, sent once; the answer tells whether the signature passed.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transcription/online_probe.hpp"
#include "utils/http.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr::probe {

using online_probe::SttOnlineProbeResponse;

inline constexpr const char* kProbeTaskId = "kerno-probe-invalid-task-id";

// "https://{API host}/v2/ost/query".
std::string probe_url();

// Signs and sends the probe query and judges the outcome.
SttOnlineProbeResponse probe_credentials_blocking(const std::string& app_id, const std::string& api_key,
                                                  const std::string& api_secret, std::chrono::milliseconds timeout,
                                                  const utils::http::HttpClient& client);

// The verdict on an answer that arrived.
SttOnlineProbeResponse judge_answer(const std::string& endpoint, long status, std::string_view body,
                                    std::uint64_t latency_ms);

std::optional<std::int64_t> ost_api_code(const Json& value);

// The body complains about the signature: "apikey not found", "unauthorized",
// "signature cannot be verified" or "hmac", in any letter case.
bool auth_failure_message(std::string_view body);

SttOnlineProbeResponse credentials_probe_success(const std::string& endpoint, long status, std::uint64_t latency_ms);

}  // namespace kerno::transcription::providers::xunfei_speed_asr::probe
