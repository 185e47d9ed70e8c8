/*
 * Borrows the speech-to-text probe's client builder with a 12-second limit, and keeps one proxied
 * and one direct client for the process.
 */
#include "blocking_http/llm_probe.hpp"

#include <stdexcept>

#include "blocking_http/stt_probe.hpp"

namespace kerno::blocking_http::llm_probe {

namespace http = utils::http;

std::expected<std::shared_ptr<http::HttpClient>, std::string> build_llm_probe_blocking_client(
    bool use_proxy, std::optional<http::HttpTestRoute> route) {
  return stt_probe::build_probe_client(use_proxy, std::chrono::seconds(12), std::move(route));
}

std::shared_ptr<http::HttpClient> llm_probe_blocking_client(bool use_proxy) {
  auto build = [](bool proxy) {
    auto built = build_llm_probe_blocking_client(proxy);
    if (!built) throw std::runtime_error(built.error());
    return *built;
  };
  if (use_proxy) {
    // Initialised by the first call that takes this branch; if `build` throws, the static stays
    // uninitialised and the next call tries again.
    static const auto proxied = build(true);
    return proxied;
  }
  static const auto direct = build(false);
  return direct;
}

}  // namespace kerno::blocking_http::llm_probe
