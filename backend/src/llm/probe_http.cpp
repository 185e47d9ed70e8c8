/*
 * Builds the probe's HTTP clients and shares one proxied and one direct client across calls, each
 * created when first asked for.
 */
#include "llm/probe_http.hpp"

namespace kerno::llm::probe_http {

namespace http = utils::http;

std::expected<std::shared_ptr<http::HttpClient>, std::string> build_llm_probe_blocking_client(
    bool use_proxy, std::optional<http::HttpTestRoute> route) {
  using namespace std::chrono_literals;
  return http::build_http_client(use_proxy, {.connect = 6s, .total = 12s, .idle = std::nullopt}, std::move(route));
}

std::expected<std::shared_ptr<http::HttpClient>, std::string> llm_probe_blocking_client(bool use_proxy) {
  if (use_proxy) {
    // The static holds the whole result, so a failed build is also kept and returned to later
    // calls.
    static const auto proxied = build_llm_probe_blocking_client(true);
    return proxied;
  }
  static const auto direct = build_llm_probe_blocking_client(false);
  return direct;
}

}  // namespace kerno::llm::probe_http
