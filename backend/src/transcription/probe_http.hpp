#pragma once
// The blocking HTTP clients of the online connection and credential probes: one that
// honours the system's proxy settings and one that never uses a proxy, each built once.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "utils/http.hpp"

namespace kerno::transcription::probe_http {

struct ProbeClients {
  std::shared_ptr<utils::http::HttpClient> proxied;
  std::shared_ptr<utils::http::HttpClient> direct;
};

// 6 s to connect and `total` for a whole request unless the request sets its own.
// `route` is for tests only.
std::expected<std::shared_ptr<utils::http::HttpClient>, std::string> build_probe_client(
    bool use_proxy, std::chrono::milliseconds total, std::optional<utils::http::HttpTestRoute> route = std::nullopt);

// The speech-to-text probe clients: 30 s for a whole request.
std::expected<std::shared_ptr<utils::http::HttpClient>, std::string> build_stt_probe_blocking_client(
    bool use_proxy, std::optional<utils::http::HttpTestRoute> route = std::nullopt);

// The shared pair, built on first use; throws when a client cannot be built.
std::shared_ptr<utils::http::HttpClient> stt_probe_blocking_client(bool use_proxy);
ProbeClients shared_probe_clients();

}  // namespace kerno::transcription::probe_http
