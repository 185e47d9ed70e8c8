/*
 * Runs the connection probe and words its verdict. The command resolves the settings, then hands a
 * blocking routine to a worker; that routine sends a ping and picks fallbacks from the outcome.
 * Requests pass through send_probe_request and map_http_result, where a present `status` means
 * that a server answered and an absent one that the transport failed. The failure sentences also
 * steer the proxy retry, so their wording is part of the control flow. One deadline, fixed at the
 * start, limits the time-out of each request.
 */
#include "llm/probe.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/blocking_task.hpp"
#include "base/desktop_log.hpp"
#include "llm/probe_http.hpp"
#include "utils/log_redact.hpp"
#include "utils/record_decode.hpp"
#include "utils/url.hpp"

namespace kerno::llm::probe {

namespace {

namespace http = utils::http;
namespace rd = utils::record_decode;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

constexpr const char* kPing = "chat_completion_ping";
constexpr const char* kModelsList = "models_list";

constexpr rd::Field<LlmProbeConnectionRequest> kFields[] = {
    {"runtime", nullptr, rd::read_member<&LlmProbeConnectionRequest::runtime>, true},
};

bool is_auth_status(std::uint16_t status) { return status == 401 || status == 403; }

// Whether a transport failure looks like the proxy's fault, so a direct try may help.
bool worth_direct_retry(const std::string& message) {
  // Matches the sentences written by map_http_result. Its time-out and connect messages contain
  // "超时" and "无法连接", so they qualify. Its general failure message has the URL between "连接" and
  // "失败", so it qualifies only if the error's own text holds one of these phrases. Rewording those
  // messages changes when a retry happens.
  return message.find("超时") != std::string::npos || message.find("连接失败") != std::string::npos ||
         message.find("无法连接") != std::string::npos;
}

LlmProbeConnectionResponse send_probe_request(const http::HttpClient& client, http::HttpRequest request,
                                              const std::string& api_key, bool is_models_list,
                                              std::chrono::milliseconds timeout) {
  // Latency uses the real steady clock, not the replaceable clock of ProbeSetup, which governs
  // only the budget.
  const auto start = steady::now();
  request.headers.emplace_back("Authorization", "Bearer " + api_key);
  request.headers.emplace_back("accept", "application/json");
  request.total_timeout = timeout;
  // A redirect elsewhere would be answered by a host that never saw the key.
  request.redirects_keep_host = true;
  const std::string url = request.url;
  return map_http_result(client.send(request), start, is_models_list, url);
}

}  // namespace

std::expected<LlmProbeConnectionRequest, std::string> LlmProbeConnectionRequest::from_json(const Json& j) {
  return rd::decode_record(j, kFields, "LlmProbeConnectionRequest");
}

Json LlmProbeConnectionResponse::to_json() const {
  Json j = Json::object();
  j["ok"] = ok;
  put_if_present(j, "status", status);
  j["message"] = message;
  put_if_present(j, "latency_ms", latency_ms);
  put_if_present(j, "probeMethod", probe_method);
  j["endpoint"] = endpoint;
  return j;
}

LlmProbeConnectionResponse map_http_result(const HttpOutcome& outcome, steady::time_point start, bool is_models_list,
                                           const std::string& url) {
  LlmProbeConnectionResponse r;
  r.endpoint = url;
  r.latency_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - start).count());
  // `status` stays empty on this path, which is how the probe tells a transport failure from an
  // error sent by a server.
  if (!outcome) {
    const auto& error = outcome.error();
    if (error.kind == http::HttpErrorKind::Timeout)
      r.message = fmt::format("连接超时（{}），请检查网络、系统代理或 API 基址。", url);
    else if (error.kind == http::HttpErrorKind::Connect)
      r.message = fmt::format("无法连接到 {}：{}", url, error.message);
    else
      r.message = fmt::format("连接 {} 失败：{}", url, error.message);
    return r;
  }
  const auto status = static_cast<std::uint16_t>(outcome->status);
  // From here the probe counts as answered, so even an HTTP 500 does not lead to a direct retry.
  r.status = status;
  r.ok = outcome->ok();
  if (r.ok)
    r.message = is_models_list ? "API Key 可用（models 列表探测）。" : "模型与 API Key 可用（与自动标点相同路径验证）。";
  else if (status == 400 || status == 422)
    r.message = fmt::format("请求被拒绝（HTTP {}），{}", status,
                            is_models_list ? "服务地址可能不正确。" : "请检查模型 ID 是否与厂商控制台一致。");
  else if (is_auth_status(status))
    r.message = fmt::format("认证失败（HTTP {}），请检查 API Key。", status);
  else
    r.message = fmt::format("连接失败（HTTP {}），请检查 API 基址、模型 ID 或稍后重试。", status);
  return r;
}

LlmProbeConnectionResponse send_chat_completion_ping(const http::HttpClient& client, const LlmProbeInput& input,
                                                     std::chrono::milliseconds timeout) {
  // The configured model is part of the request, so a ping tests both model and key, while the
  // models list can speak only for the key and address.
  const SortedJson body = {{"max_tokens", 1},
                           {"messages", SortedJson::array({{{"content", "ping"}, {"role", "user"}}})},
                           {"model", input.model},
                           {"stream", false},
                           {"temperature", 0}};
  http::HttpRequest request;
  request.method = "POST";
  request.url = input.endpoint;
  request.headers = {{"content-type", "application/json"}};
  request.body = body.dump();
  return send_probe_request(client, std::move(request), input.api_key, false, timeout);
}

LlmProbeConnectionResponse send_models_list(const http::HttpClient& client, const LlmProbeInput& input,
                                            const std::string& models_url, std::chrono::milliseconds timeout) {
  http::HttpRequest request;
  request.url = models_url;
  return send_probe_request(client, std::move(request), input.api_key, true, timeout);
}

// Nothing was sent when this is built, so status and latency are absent.
LlmProbeConnectionResponse deadline_exceeded_response(const std::string& url) {
  LlmProbeConnectionResponse r;
  r.endpoint = url;
  r.message = fmt::format("探测超时（{}），总时限 {}s。请检查网络、系统代理或 API 基址。", url, kProbeBudget.count());
  return r;
}

LlmProbeConnectionResponse enrich_direct_retry_message(LlmProbeConnectionResponse response) {
  // Only a success gets the note; a 401 from the direct try keeps its plain sentence.
  if (response.ok) response.message = fmt::format("{}（已绕过系统代理重试）", response.message);
  return response;
}

LlmProbeConnectionResponse attach_method(LlmProbeConnectionResponse response, bool is_models_list) {
  response.probe_method = is_models_list ? kModelsList : kPing;
  return response;
}

// Keeps the first ping's verdict as the fallback answer: when a later request tells nothing
// better, the user reads about the endpoint they configured.
LlmProbeConnectionResponse probe_llm_connection_blocking(const LlmProbeInput& input, std::chrono::milliseconds cap,
                                                         const ProbeSetup& setup) {
  const auto deadline = setup.now() + setup.budget;
  // The next request's time-out: the cap, or what is left of the budget; zero when none is left.
  const auto next_timeout = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - setup.now());
    // With a 20 s budget and a 12 s cap the first request gets 12 s; if it uses them all, the next
    // gets 8 s. A passed deadline gives a negative remainder, raised to zero. The cap must not be
    // negative, as std::clamp needs ordered bounds.
    return std::clamp(left, 0ms, cap);
  };
  // An error status counts too: it shows that the server can be reached by this route.
  const auto answered = [](const LlmProbeConnectionResponse& r) { return r.ok || r.status.has_value(); };

  auto timeout = next_timeout();
  // The one return that carries no probe method, as no request was made.
  if (timeout == 0ms) return deadline_exceeded_response(input.endpoint);
  auto ping = send_chat_completion_ping(*setup.proxied, input, timeout);
  if (ping.ok) return attach_method(std::move(ping), false);

  if (ping.status) {
    // Only 404 and 405 suggest a missing chat route. Other statuses, such as 401 or 422, are
    // already the verdict.
    if (*ping.status != 404 && *ping.status != 405) return attach_method(std::move(ping), false);
    const std::string models_url = config::build_postprocess_models_endpoint(input.endpoint);
    timeout = next_timeout();
    if (timeout == 0ms) return attach_method(deadline_exceeded_response(models_url), true);
    auto models = send_models_list(*setup.proxied, input, models_url, timeout);
    // A success or a 401/403 settles the question of the key. Another status or a transport
    // failure does not, so the ping's 404 or 405 is reported instead.
    if (models.ok || (models.status && is_auth_status(*models.status))) return attach_method(std::move(models), true);
    return attach_method(std::move(ping), false);
  }

  // The ping got no HTTP answer. Failures that do not look like the proxy's doing end here.
  if (!worth_direct_retry(ping.message)) return attach_method(std::move(ping), false);
  timeout = next_timeout();
  if (timeout == 0ms) return attach_method(std::move(ping), false);
  auto direct = setup.direct();
  // Without a direct client the proxied failure still stands as the answer.
  if (!direct) return attach_method(std::move(ping), false);
  auto retried = send_chat_completion_ping(**direct, input, timeout);
  // Any status ends the probe here, a 404 included; the models list is tried directly only when
  // this ping also got no answer.
  if (answered(retried)) return attach_method(enrich_direct_retry_message(std::move(retried)), false);
  const std::string models_url = config::build_postprocess_models_endpoint(input.endpoint);
  timeout = next_timeout();
  if (timeout == 0ms) return attach_method(std::move(ping), false);
  auto models = send_models_list(**direct, input, models_url, timeout);
  if (answered(models)) return attach_method(enrich_direct_retry_message(std::move(models)), true);
  return attach_method(std::move(ping), false);
}

std::expected<Json, std::string> llm_probe_connection(base::AppHandle& app, const DbState& state,
                                                      const LlmProbeConnectionRequest& req) {
  const auto& root = state.app_data_root;
  // Logged before the settings are resolved, so a rejected configuration leaves a trace too.
  base::desktop_log::append_desktop_log_line(
      root, fmt::format("INFO llm_probe_start provider={} base_url={}", req.runtime.provider,
                        utils::url::url_for_log(req.runtime.base_url)));
  auto config = config::resolve_runtime_postprocess_config(req.runtime, root);
  if (!config) return std::unexpected(config.error());
  base::desktop_log::append_desktop_log_line(
      root, fmt::format("INFO llm_probe endpoint={}", utils::url::url_for_log(config->endpoint)));

  auto proxied = probe_http::llm_probe_blocking_client(true);
  if (!proxied) return std::unexpected(fmt::format("探测任务被取消：{}", proxied.error()));
  const LlmProbeInput input{config->endpoint, config->model, config->api_key};
  const ProbeSetup setup{.proxied = *proxied, .direct = [] { return probe_http::llm_probe_blocking_client(false); }};
  // The job borrows `input` and `setup` by reference, so both must outlive it; its result is
  // handed back here while they are still in scope.
  auto ran = base::blocking_task::run_blocking_task(
      app, [&] { return probe_llm_connection_blocking(input, kRequestCap, setup); });
  if (!ran) return std::unexpected(fmt::format("探测任务被取消：{}", ran.error()));

  const auto& r = *ran;
  std::string message = r.message;
  // The verdict may quote the full endpoint, so the log copy gets the log form in its place; the
  // returned JSON keeps the original. An empty endpoint must be skipped, because an empty search
  // string matches everywhere and the loop would not end.
  if (!r.endpoint.empty()) {
    const std::string shown = utils::url::url_for_log(r.endpoint);
    // Searching on from after the inserted text keeps a replacement that itself contains the
    // endpoint from being replaced again.
    for (auto at = message.find(r.endpoint); at != std::string::npos; at = message.find(r.endpoint, at + shown.size()))
      message.replace(at, r.endpoint.size(), shown);
  }
  const auto or_dash = [](const auto& value) { return value ? fmt::format("{}", *value) : std::string("-"); };
  base::desktop_log::append_desktop_log_line(
      root, fmt::format("{} llm_probe_done status={} latency_ms={} method={} message={}", r.ok ? "INFO" : "WARN",
                        or_dash(r.status), or_dash(r.latency_ms), or_dash(r.probe_method),
                        utils::log_redact::redact_secrets_for_log(message)));
  return r.to_json();
}

}  // namespace kerno::llm::probe
