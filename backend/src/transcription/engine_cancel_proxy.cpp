/*
 * Passes a request on to the loopback proxy and then looks at the answer for a confirmed cancel.
 * If confirmed_cancel_job yields a job id, the active job's timeline is cancelled and written
 * under the app data root. The caller gets the proxy's response unchanged in either case.
 */
#include "transcription/engine_cancel_proxy.hpp"

#include "base/desktop_log.hpp"
#include "transcription/active_job.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::engine_cancel_proxy {

namespace {

constexpr std::string_view kCancelPath = "/v1/transcribe/cancel";

}  // namespace

// Every condition must hold, otherwise the result is none and no record is touched. A 200 answer
// to the POST with {"cancelled": true, "job_id": "j1"} gives "j1".
std::optional<std::string> confirmed_cancel_job(const std::string& path, const std::optional<std::string>& method,
                                                const engine::loopback::LoopbackResponse& response) {
  // Path and method as the proxy itself reads them.
  if (engine::loopback::normalize_path(path) != kCancelPath) return std::nullopt;
  if (engine::loopback::normalize_method(method) != "POST") return std::nullopt;
  if (response.status < 200 || response.status >= 300 || !response.body.is_object()) return std::nullopt;
  const Json& body = response.body;
  // Only a JSON boolean true counts; a string "true" or a number is no confirmation.
  if (!body.contains("cancelled") || !body["cancelled"].is_boolean() || !body["cancelled"].get<bool>())
    return std::nullopt;
  if (!body.contains("job_id") || !body["job_id"].is_string()) return std::nullopt;
  std::string job_id = utils::text::trim(body["job_id"].get<std::string>());
  if (job_id.empty()) return std::nullopt;
  return job_id;
}

std::expected<engine::loopback::LoopbackResponse, std::string> asr_loopback_request(
    const std::string& path, const std::optional<std::string>& method, const std::optional<Json>& body,
    std::optional<std::uint16_t> port, std::optional<std::uint64_t> timeout_ms, base::AppHandle& app,
    const DbState& state) {
  auto response = engine::loopback::asr_loopback_request(path, method, body, port, timeout_ms, app);
  if (!response) return response;
  if (auto job_id = confirmed_cancel_job(path, method, *response)) {
    // A failed write is only logged, because the engine has already cancelled the job and the page
    // still needs that answer.
    if (auto written = active_job::cancel_and_persist_active_timeline(state.app_data_root, *job_id); !written)
      base::desktop_log::append_desktop_log_line(state.app_data_root,
                                              "WARN transcribe cancelled job record not written: " + written.error());
  }
  return response;
}

}  // namespace kerno::transcription::engine_cancel_proxy
