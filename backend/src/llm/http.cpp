/*
 * Sends a chat-completions request over the connection that suits its endpoint and words transport
 * failures for the user. The endpoint's host alone decides the route, and the same test picks the
 * wording of connect errors, so a request and its message agree on what counts as local. The
 * clients arrive as a set of three, shared or freshly built, and the sender keeps no state between
 * calls.
 */
#include "llm/http.hpp"

#include <fmt/format.h>

#include "utils/url.hpp"

namespace kerno::llm::http {

namespace {

using namespace std::chrono_literals;

constexpr utils::http::HttpTimeouts kLoopbackTimeouts{.connect = 15s, .total = 900s, .idle = std::nullopt};
constexpr utils::http::HttpTimeouts kCloudTimeouts{.connect = 8s, .total = 30s, .idle = std::nullopt};

// An endpoint that fails to parse counts as not loopback, so it takes the cloud route and gets the
// cloud wording.
bool is_loopback_url(const std::string& text) {
  auto url = utils::url::Url::parse(text);
  return url && utils::url::is_loopback_host(url->host());
}

}  // namespace

// The switch has no default, so a compiler can warn when a new kind is added. An aborted request
// is not retryable, because a repeat would override the caller's cancellation.
bool is_retryable_cloud_transport(const utils::http::HttpError& error) {
  switch (error.kind) {
    case utils::http::HttpErrorKind::Connect:
    case utils::http::HttpErrorKind::Timeout:
    case utils::http::HttpErrorKind::Send:
      return true;
    case utils::http::HttpErrorKind::Body:
    case utils::http::HttpErrorKind::Redirect:
    case utils::http::HttpErrorKind::InvalidRequest:
    case utils::http::HttpErrorKind::Aborted:
    case utils::http::HttpErrorKind::Other:
      return false;
  }
  return false;
}

std::expected<std::shared_ptr<utils::http::HttpClient>, std::string> build_loopback_async_client(
    std::optional<utils::http::HttpTestRoute> route) {
  return utils::http::build_http_client(false, kLoopbackTimeouts, std::move(route));
}

std::expected<std::shared_ptr<utils::http::HttpClient>, std::string> build_cloud_direct_async_client(
    std::optional<utils::http::HttpTestRoute> route) {
  return utils::http::build_http_client(false, kCloudTimeouts, std::move(route));
}

std::expected<PostprocessClients, std::string> shared_postprocess_clients() {
  // A static keeps its first result for the life of the process, errors included: a failed build
  // is reported again on later calls, not tried again. The proxied client is asked for on each
  // call.
  static const auto loopback = build_loopback_async_client();
  static const auto direct = build_cloud_direct_async_client();
  const auto proxied = utils::http::http_client();
  // One failed client fails the whole set, so the dereferences below always find a value.
  for (const auto* client : {&loopback, &proxied, &direct})
    if (!*client) return std::unexpected(client->error());
  return PostprocessClients{*loopback, *proxied, *direct};
}

std::expected<PostprocessClients, std::string> build_postprocess_clients(std::optional<utils::http::HttpTestRoute> route) {
  // The route is copied here, not moved, because three clients need it.
  const auto loopback = build_loopback_async_client(route);
  const auto proxied = utils::http::build_http_client(true, kCloudTimeouts, route);
  const auto direct = build_cloud_direct_async_client(route);
  for (const auto* client : {&loopback, &proxied, &direct})
    if (!*client) return std::unexpected(client->error());
  return PostprocessClients{*loopback, *proxied, *direct};
}

std::expected<utils::http::HttpResponse, utils::http::HttpError> send_postprocess_chat_request(
    const PostprocessClients& clients, const std::string& endpoint, const std::string& api_key,
    std::chrono::milliseconds timeout, const SortedJson& body, std::function<bool()> should_abort,
    CloudRetry retry) {
  utils::http::HttpRequest request;
  request.method = "POST";
  request.url = endpoint;
  request.headers = {{"Authorization", "Bearer " + api_key}, {"Content-Type", "application/json"}};
  request.body = body.dump();
  request.total_timeout = timeout;
  // The key and the user's text go to the endpoint's origin only.
  request.redirects_keep_host = true;
  request.should_abort = std::move(should_abort);
  if (is_loopback_url(endpoint)) return clients.loopback->send(request);
  // Both attempts use the same request object, so the retry carries the full timeout and not the
  // remainder: with 45 s, a second attempt starts with 45 s again. A response with status 500
  // still makes `first` true and is returned without a retry.
  auto first = clients.proxied->send(request);
  if (first || retry == CloudRetry::None || !is_retryable_cloud_transport(first.error())) return first;
  return clients.direct->send(request);
}

std::string format_postprocess_connect_error(std::string_view label, const utils::http::HttpError& error,
                                             const std::string& endpoint) {
  const bool loopback = is_loopback_url(endpoint);
  // The cloud messages here leave out error.message; the function below includes it for failures
  // other than time-outs.
  if (!loopback) {
    if (error.kind == utils::http::HttpErrorKind::Timeout) return fmt::format("{}超时，请检查网络、系统代理或稍后重试。", label);
    return fmt::format("{}请求失败，请检查网络、系统代理、模型配置或 API Key。", label);
  }
  return format_postprocess_transport_error(error, true, label);
}

std::string format_postprocess_transport_error(const utils::http::HttpError& error, bool loopback, std::string_view label) {
  const bool timeout = error.kind == utils::http::HttpErrorKind::Timeout;
  if (loopback && timeout)
    return fmt::format("{}超时：本机模型处理全文较慢，可缩小导出范围、换更小模型，或稍后重试。", label);
  if (loopback)
    return fmt::format("{}失败：无法连接本机 LLM（请确认 Ollama 已启动且模型 ID 与 ollama list 一致）。详情：{}", label,
                       error.message);
  if (timeout) return fmt::format("{}超时，请检查网络或稍后重试。", label);
  return fmt::format("{}失败，请检查网络、模型配置或 API Key。详情：{}", label, error.message);
}

}  // namespace kerno::llm::http
