#include "utils/postprocess_http.hpp"

#include <fmt/format.h>

#include "utils/url.hpp"

namespace kerno::utils::postprocess_http {

namespace {

using namespace std::chrono_literals;

constexpr http::HttpTimeouts kLoopbackTimeouts{.connect = 15s, .total = 900s, .idle = std::nullopt};
constexpr http::HttpTimeouts kCloudTimeouts{.connect = 8s, .total = 30s, .idle = std::nullopt};

bool is_loopback_url(const std::string& text) {
  auto url = url::Url::parse(text);
  return url && url::is_loopback_host(url->host());
}

}  // namespace

bool is_retryable_cloud_transport(const http::HttpError& error) {
  switch (error.kind) {
    case http::HttpErrorKind::Connect:
    case http::HttpErrorKind::Timeout:
    case http::HttpErrorKind::Send:
      return true;
    case http::HttpErrorKind::Body:
    case http::HttpErrorKind::Redirect:
    case http::HttpErrorKind::InvalidRequest:
    case http::HttpErrorKind::Aborted:
    case http::HttpErrorKind::Other:
      return false;
  }
  return false;
}

std::expected<std::shared_ptr<http::HttpClient>, std::string> build_loopback_async_client(
    std::optional<http::HttpTestRoute> route) {
  return http::build_http_client(false, kLoopbackTimeouts, std::move(route));
}

std::expected<std::shared_ptr<http::HttpClient>, std::string> build_cloud_direct_async_client(
    std::optional<http::HttpTestRoute> route) {
  return http::build_http_client(false, kCloudTimeouts, std::move(route));
}

std::expected<PostprocessClients, std::string> shared_postprocess_clients() {
  static const auto loopback = build_loopback_async_client();
  static const auto direct = build_cloud_direct_async_client();
  const auto proxied = http::http_client();
  for (const auto* client : {&loopback, &proxied, &direct})
    if (!*client) return std::unexpected(client->error());
  return PostprocessClients{*loopback, *proxied, *direct};
}

std::expected<PostprocessClients, std::string> build_postprocess_clients(std::optional<http::HttpTestRoute> route) {
  const auto loopback = build_loopback_async_client(route);
  const auto proxied = http::build_http_client(true, kCloudTimeouts, route);
  const auto direct = build_cloud_direct_async_client(route);
  for (const auto* client : {&loopback, &proxied, &direct})
    if (!*client) return std::unexpected(client->error());
  return PostprocessClients{*loopback, *proxied, *direct};
}

std::expected<http::HttpResponse, http::HttpError> send_postprocess_chat_request(
    const PostprocessClients& clients, const std::string& endpoint, const std::string& api_key,
    std::chrono::milliseconds timeout, const SortedJson& body, std::function<bool()> should_abort,
    CloudRetry retry) {
  http::HttpRequest request;
  request.method = "POST";
  request.url = endpoint;
  request.headers = {{"Authorization", "Bearer " + api_key}, {"Content-Type", "application/json"}};
  request.body = body.dump();
  request.total_timeout = timeout;
  request.should_abort = std::move(should_abort);
  if (is_loopback_url(endpoint)) return clients.loopback->send(request);
  auto first = clients.proxied->send(request);
  if (first || retry == CloudRetry::None || !is_retryable_cloud_transport(first.error())) return first;
  return clients.direct->send(request);
}

std::string format_postprocess_connect_error(std::string_view label, const http::HttpError& error,
                                             const std::string& endpoint) {
  const bool loopback = is_loopback_url(endpoint);
  if (!loopback) {
    if (error.kind == http::HttpErrorKind::Timeout) return fmt::format("{}超时，请检查网络、系统代理或稍后重试。", label);
    return fmt::format("{}请求失败，请检查网络、系统代理、模型配置或 API Key。", label);
  }
  return format_postprocess_transport_error(error, true, label);
}

std::string format_postprocess_transport_error(const http::HttpError& error, bool loopback, std::string_view label) {
  const bool timeout = error.kind == http::HttpErrorKind::Timeout;
  if (loopback && timeout)
    return fmt::format("{}超时：本机模型处理全文较慢，可缩小导出范围、换更小模型，或稍后重试。", label);
  if (loopback)
    return fmt::format("{}失败：无法连接本机 LLM（请确认 Ollama 已启动且模型 ID 与 ollama list 一致）。详情：{}", label,
                       error.message);
  if (timeout) return fmt::format("{}超时，请检查网络或稍后重试。", label);
  return fmt::format("{}失败，请检查网络、模型配置或 API Key。详情：{}", label, error.message);
}

}  // namespace kerno::utils::postprocess_http
