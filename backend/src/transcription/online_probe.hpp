#pragma once
// Commands "stt_probe_online_health" (one GET to a URL the settings chose, judged by its
// status) and "stt_probe_xunfei_credentials" (a signed query for a task that cannot exist,
// judged by iFlytek's verdict). Every outcome is a reply with a state and a Chinese
// message; a command rejects only when its background task is lost.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/handle.hpp"
#include "storage/db_state.hpp"
#include "transcription/probe_http.hpp"
#include "utils/http.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::online_probe {

inline constexpr std::uint64_t kMinTimeoutMs = 1'000;
inline constexpr std::uint64_t kMaxTimeoutMs = 120'000;

// A key of the key store sent as one header of the probe: "<scheme> <key>", or the key alone
// without a scheme. The key goes only to the host it was saved for.
struct StoredKeyHeader {
  std::string api_key_id;
  std::string header = "authorization";
  std::optional<std::string> scheme{};  // "Bearer", "Token"; a typed scheme before the key is dropped
  static std::expected<StoredKeyHeader, std::string> from_json(const Json& j);
};

// Also accepted as an array of the fields in this order (the last one may be left out).
struct SttOnlineProbeRequest {
  std::string url;
  std::optional<utils::http::Headers> headers;  // an object of string values, in its order
  std::uint64_t timeout_ms = 0;
  std::optional<StoredKeyHeader> stored_key{};
  static std::expected<SttOnlineProbeRequest, std::string> from_json(const Json& j);
};

// apiKeyId and apiSecretId (optional, last) name stored secrets used when the typed ones are
// blank.
struct SttXunfeiCredentialProbeRequest {
  std::string app_id;
  std::string api_key;
  std::string api_secret;
  std::uint64_t timeout_ms = 0;
  std::optional<std::string> api_key_id{};
  std::optional<std::string> api_secret_id{};
  static std::expected<SttXunfeiCredentialProbeRequest, std::string> from_json(const Json& j);
};

struct SttOnlineProbeResponse {
  std::string state;  // "available", "unauthorized", "forbidden", "method-not-allowed", "http-error",
                      // "timeout", "network-error", "unconfigured", "unknown-error"
  bool available = false;
  std::optional<std::string> endpoint{};
  std::optional<std::uint16_t> status{};
  std::optional<std::uint64_t> latency_ms{};
  std::optional<std::string> message{};
};
// Members in declaration order (latency as "latencyMs"), absent ones left out.
void to_json(Json& j, const SttOnlineProbeResponse& r);

// 0 means 120,000 ms; anything else is held to 1,000..120,000 ms.
std::chrono::milliseconds clamp_probe_timeout(std::uint64_t timeout_ms);

// One GET ("accept: application/json" and then `headers`) judged by its status; the body
// is never read.
SttOnlineProbeResponse send_probe_get(const utils::http::HttpClient& client, const std::string& url,
                                      const utils::http::Headers& headers, std::chrono::milliseconds timeout);

// The health probe: URL and header checks, then the GET through the proxied client and,
// after a time-out or a network error, once more through the direct one.
SttOnlineProbeResponse probe_stt_online_health_blocking(const SttOnlineProbeRequest& request,
                                                        const probe_http::ProbeClients& clients);

// The credential probe: the three fields trimmed and required, the time-out clamped.
SttOnlineProbeResponse probe_xunfei_credentials_blocking(const SttXunfeiCredentialProbeRequest& request,
                                                         const utils::http::HttpClient& client);

// "<scheme> <key>" (a scheme already typed before the key dropped), or the key alone.
std::string key_header_value(const std::optional<std::string>& scheme, std::string_view key);

// The request with its stored key added as a header, or the "unconfigured" reply when the key
// is missing or was saved for another host. A URL the probe refuses gets no key.
std::expected<SttOnlineProbeRequest, SttOnlineProbeResponse> with_stored_key(const SttOnlineProbeRequest& request,
                                                                              const std::filesystem::path& root);

// The request with blank secrets filled from the key store, for the query host only; the
// "unconfigured" reply when a stored one is missing or was saved for another host.
std::expected<SttXunfeiCredentialProbeRequest, SttOnlineProbeResponse> with_stored_credentials(
    const SttXunfeiCredentialProbeRequest& request, const std::filesystem::path& root);

// The command bodies with the clients given (tests); the commands use the shared ones.
std::expected<SttOnlineProbeResponse, std::string> run_online_health_probe(
    base::AppHandle& app, const std::filesystem::path& log_root, const SttOnlineProbeRequest& request,
    const probe_http::ProbeClients& clients);
std::expected<SttOnlineProbeResponse, std::string> run_xunfei_credentials_probe(
    base::AppHandle& app, const std::filesystem::path& log_root, const SttXunfeiCredentialProbeRequest& request,
    const probe_http::ProbeClients& clients);

std::expected<SttOnlineProbeResponse, std::string> stt_probe_online_health(base::AppHandle& app, const DbState& state,
                                                                           const SttOnlineProbeRequest& req);
std::expected<SttOnlineProbeResponse, std::string> stt_probe_xunfei_credentials(
    base::AppHandle& app, const DbState& state, const SttXunfeiCredentialProbeRequest& req);

}  // namespace kerno::transcription::online_probe
