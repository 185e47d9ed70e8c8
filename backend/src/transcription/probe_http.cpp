/*
 * Builds HTTP clients with probe timeouts and keeps one shared client for each proxy setting. The
 * builders return errors as values; the shared accessors turn them into exceptions.
 */
#include "transcription/probe_http.hpp"

#include <stdexcept>

namespace kerno::transcription::probe_http {

namespace http = utils::http;

namespace {

std::shared_ptr<http::HttpClient> built_or_throw(bool use_proxy) {
  auto built = build_stt_probe_blocking_client(use_proxy);
  if (!built) throw std::runtime_error(built.error());
  return *built;
}

}  // namespace

std::expected<std::shared_ptr<http::HttpClient>, std::string> build_probe_client(
    bool use_proxy, std::chrono::milliseconds total, std::optional<http::HttpTestRoute> route) {
  return http::build_http_client(use_proxy, {.connect = std::chrono::seconds(6), .total = total}, std::move(route));
}

std::expected<std::shared_ptr<http::HttpClient>, std::string> build_stt_probe_blocking_client(
    bool use_proxy, std::optional<http::HttpTestRoute> route) {
  return build_probe_client(use_proxy, std::chrono::seconds(30), std::move(route));
}

std::shared_ptr<http::HttpClient> stt_probe_blocking_client(bool use_proxy) {
  if (use_proxy) {
    // Each branch has its own static, so asking for one client does not build the other. If the
    // build throws, the static stays uninitialised and the next call tries again; once built,
    // concurrent callers share the same client.
    static const auto proxied = built_or_throw(true);
    return proxied;
  }
  static const auto direct = built_or_throw(false);
  return direct;
}

ProbeClients shared_probe_clients() { return {stt_probe_blocking_client(true), stt_probe_blocking_client(false)}; }

}  // namespace kerno::transcription::probe_http
