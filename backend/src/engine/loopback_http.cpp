/*
 * Sends blocking GET and POST requests to the engine through two shared clients with different
 * time limits. Both kinds start from one request builder, which sets the proxy, redirect and
 * connection rules, so a new call should use it too. The JSON helpers reduce failures to an empty
 * result, while the POST keeps a text that says what went wrong.
 */
#include "engine/loopback_http.hpp"

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <memory>

#include "utils/json_input.hpp"
#include "utils/log_redact.hpp"

namespace kerno::engine::loopback_http {

namespace {

using namespace std::chrono_literals;
using utils::http::HttpClient;

// Built once; a client that cannot be built gives way to one with the default settings.
std::shared_ptr<HttpClient> client_with_total(std::chrono::milliseconds total) {
  if (auto built = utils::http::build_http_client(false, {.connect = total, .total = total})) return *built;
  auto fallback = utils::http::build_http_client(false);
  // The result is null when the default client cannot be built either, so callers must check
  // before sending.
  return fallback ? *fallback : nullptr;
}

std::shared_ptr<HttpClient> get_client() {
  // The static is initialised once, even with concurrent first calls, and a null result is kept
  // for the life of the process.
  static const auto client = client_with_total(8s);
  return client;
}

std::shared_ptr<HttpClient> post_client() {
  // Kept apart from get_client so that a POST may take ten minutes while a GET still gives up
  // after 8 seconds.
  static const auto client = client_with_total(600s);
  return client;
}

utils::http::HttpRequest loopback_request(std::string method, const std::string& url) {
  utils::http::HttpRequest request;
  request.method = std::move(method);
  request.url = url;
  request.no_proxy = true;
  request.follow_redirects = false;
  // A fresh connection each time: a kept-alive one could still reach an engine that
  // was just told to stop.
  request.headers.emplace_back("Connection", "close");
  return request;
}

}  // namespace

std::expected<utils::http::HttpResponse, utils::http::HttpError> loopback_get(const std::string& url) {
  auto client = get_client();
  if (!client) return std::unexpected(utils::http::HttpError{utils::http::HttpErrorKind::Other, "no HTTP client"});
  return client->send(loopback_request("GET", url));
}

std::optional<Json> loopback_get_json(const std::string& url) {
  auto response = loopback_get(url);
  // No connection, an error status and bad JSON look alike to the caller; use loopback_get where
  // the difference matters.
  if (!response || !response->ok()) return std::nullopt;
  auto parsed = utils::json_input::parse(response->body);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::expected<void, std::string> loopback_post_ok(const std::string& url, const utils::http::Headers& headers,
                                                  std::function<bool()> should_abort) {
  auto client = post_client();
  if (!client) return std::unexpected(std::string("loopback POST failed: no HTTP client"));
  auto request = loopback_request("POST", url);
  // Nothing here adds the token, so a caller that needs it must pass it in these headers.
  request.headers.insert(request.headers.end(), headers.begin(), headers.end());
  request.should_abort = std::move(should_abort);
  auto response = client->send(request);
  if (!response) return std::unexpected(fmt::format("loopback POST failed: {}", response.error().message));
  if (response->ok()) return {};
  // The body goes through redaction before it becomes part of an error text.
  return std::unexpected(fmt::format("loopback POST HTTP {}: {}", utils::http::status_with_reason(response->status),
                                     utils::log_redact::redact_http_body_snippet(response->body)));
}

std::optional<Json> fetch_loopback_root_json_sync() { return loopback_get_json(kRootUrl); }

}  // namespace kerno::engine::loopback_http
