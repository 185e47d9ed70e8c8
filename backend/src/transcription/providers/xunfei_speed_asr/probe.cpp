/*
 * Checks whether a set of iFlytek credentials is accepted, without transcribing anything.
 * probe_credentials_blocking builds and signs the query body, sends it and hands an answer that
 * arrived to judge_answer; a transport failure is turned into a timeout or network-error reply
 * instead. judge_answer weighs the evidence in a fixed order: a complaint about the signature,
 * then the JSON code and message, then the bare HTTP status. The functions share no state, and
 * failures come back in the reply's state and message.
 */
#include "transcription/providers/xunfei_speed_asr/probe.hpp"

#include <variant>

#include <fmt/format.h>

#include "transcription/providers/xunfei_speed_asr/auth.hpp"
#include "transcription/providers/xunfei_speed_asr/signed_post.hpp"
#include "transcription/providers/xunfei_speed_asr/task.hpp"
#include "transcription/xunfei_probe_http.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr::probe {

namespace ost = transcription::xunfei_probe_http;

namespace {

// Starts every verdict as unavailable; credentials_probe_success is the one place that turns
// `available` on, so a new failure state needs no extra care. The status is narrowed to 16 bits
// and stays empty when none is given.
SttOnlineProbeResponse reply(std::string state, const std::string& endpoint, std::optional<long> status,
                             std::uint64_t latency_ms, std::string message) {
  return SttOnlineProbeResponse{.state = std::move(state),
                                .available = false,
                                .endpoint = endpoint,
                                .status = status ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*status))
                                                 : std::nullopt,
                                .latency_ms = latency_ms,
                                .message = std::move(message)};
}

}  // namespace

// Has to name the same host and path that probe_credentials_blocking passes to the signing call,
// since the signature is made for those.
std::string probe_url() { return fmt::format("https://{}{}", auth::kOstApiHost, task::kQueryPath); }

std::optional<std::int64_t> ost_api_code(const Json& value) { return signed_post::i64_member(value, "code"); }

bool auth_failure_message(std::string_view body) {
  const std::string lower = utils::text::ascii_lower(body);
  // The search runs over the lowered body, so a marker added here must be in lower case. A hit
  // anywhere counts: "HMAC signature does not match" is caught by "hmac".
  for (std::string_view marker : {"apikey not found", "unauthorized", "signature cannot be verified", "hmac"})
    if (lower.find(marker) != std::string::npos) return true;
  return false;
}

SttOnlineProbeResponse credentials_probe_success(const std::string& endpoint, long status, std::uint64_t latency_ms) {
  auto out = reply("available", endpoint, status, latency_ms,
                   "讯飞 OST 可达，凭证已通过签名校验；首次转写以实际上传结果为准。");
  out.available = true;
  return out;
}

SttOnlineProbeResponse judge_answer(const std::string& endpoint, long status, std::string_view body,
                                    std::uint64_t latency_ms) {
  const bool complaint = auth_failure_message(body);
  // A 401 is enough by itself, but a 403 needs a complaint in the body; without one it goes on to
  // the JSON checks below.
  if (status == 401 || (status == 403 && complaint))
    return reply("unauthorized", endpoint, status, latency_ms, "讯飞凭证被拒绝，请检查 AppID、APISecret、APIKey。");
  // Catches a complaint under any other status. It must come before the 2xx rule at the end, which
  // would otherwise report a 200 carrying "apikey not found" as available.
  if (complaint)
    return reply("unauthorized", endpoint, status, latency_ms, "讯飞凭证校验失败，请检查 AppID、APISecret、APIKey。");
  // With exceptions off, a body that is not JSON gives a discarded value and the HTTP status
  // decides.
  const Json parsed = Json::parse(utils::text::trim(body), nullptr, false);
  if (!parsed.is_discarded()) {
    const auto code = ost_api_code(parsed);
    // 10401 is the code the task query also reads as "task not found", the expected answer to the
    // probe's id: the signature passed and only the lookup failed. An absent code equals neither
    // number.
    if (code == 0 || code == 10401) return credentials_probe_success(endpoint, status, latency_ms);
    const Json* said = nullptr;
    if (parsed.is_object()) {
      // The presence of "message" decides, not its type: when it is there but not a string, "desc"
      // is not consulted.
      if (auto it = parsed.find("message"); it != parsed.end())
        said = &*it;
      else if (auto desc = parsed.find("desc"); desc != parsed.end())
        said = &*desc;
    }
    if (said && said->is_string()) {
      const std::string& text = said->get_ref<const std::string&>();
      if (utils::text::ascii_lower(text) == "no data found")
        return credentials_probe_success(endpoint, status, latency_ms);
      // A text outranks a 2xx status: HTTP 200 with code 5 and message "x" ends here as an
      // http-error. -1 is shown when the answer has no readable code.
      return reply("http-error", endpoint, status, latency_ms, fmt::format("讯飞 OST 错误 {}：{}", code.value_or(-1), text));
    }
  }
  // Reached when the body settled nothing, because it is not JSON or has neither an accepted code
  // nor a string text.
  if (status >= 200 && status < 300) return credentials_probe_success(endpoint, status, latency_ms);
  return reply("http-error", endpoint, status, latency_ms,
               fmt::format("讯飞 OST HTTP {}", signed_post::status_and_text(status, body)));
}

SttOnlineProbeResponse probe_credentials_blocking(const std::string& app_id, const std::string& api_key,
                                                  const std::string& api_secret, std::chrono::milliseconds timeout,
                                                  const utils::http::HttpClient& client) {
  const std::string url = probe_url();
  std::string body;
  // dump() throws on text that is not valid UTF-8, which a pasted AppID could contain. Nothing has
  // been sent at that point, so the reply carries no status.
  try {
    body = task::query_body(app_id, kProbeTaskId).dump();
  } catch (const SortedJson::exception& e) {
    return SttOnlineProbeResponse{
        .state = "unknown-error", .endpoint = url, .message = fmt::format("序列化探测请求: {}", e.what())};
  }
  // The signed string and the sent string must be the same `body`; serializing again or editing it
  // after this call could break the signature.
  const auto headers = auth::signed_json_headers(auth::kOstApiHost, task::kQueryPath, body, api_key, api_secret);
  const auto outcome = ost::send_ost_credentials_probe(client, url, body, headers, timeout);
  if (const auto* answer = std::get_if<ost::OstProbeAnswer>(&outcome))
    return judge_answer(url, answer->status, answer->body, answer->latency_ms);
  const auto& failure = std::get<ost::OstProbeFailure>(outcome);
  // No answer means no status. The state stays "network-error" for Connect and Other; only Timeout
  // replaces it.
  SttOnlineProbeResponse out{.state = "network-error", .endpoint = url, .latency_ms = failure.latency_ms};
  switch (failure.kind) {
    case ost::OstProbeFailureKind::Timeout:
      out.state = "timeout";
      out.message = fmt::format("探测超时（{}ms）。", failure.timeout.count());
      break;
    case ost::OstProbeFailureKind::Connect:
      out.message = fmt::format("无法连接讯飞 OST：{}", failure.message);
      break;
    case ost::OstProbeFailureKind::Other:
      out.message = failure.message;
      break;
  }
  return out;
}

}  // namespace kerno::transcription::providers::xunfei_speed_asr::probe
