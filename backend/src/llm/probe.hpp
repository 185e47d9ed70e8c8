#pragma once
// Command "llm_probe_connection": checks a configured chat-completions connection with the
// smallest possible request (a one-token ping, or the models list when the server has no
// chat route), retrying around the system proxy once when the proxied try could not
// connect, all within one 20 s budget. Every network outcome is an answer with a verdict
// sentence; only settings that do not resolve are a rejection.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/handle.hpp"
#include "llm/config.hpp"
#include "storage/db_state.hpp"
#include "utils/http.hpp"
#include "utils/json.hpp"

namespace kerno::llm::probe {

inline constexpr std::chrono::seconds kProbeBudget{20};
inline constexpr std::chrono::seconds kRequestCap{12};

struct LlmProbeConnectionRequest {
  config::PostprocessRuntimeBridge runtime;
  static std::expected<LlmProbeConnectionRequest, std::string> from_json(const Json& j);
};

struct LlmProbeInput {
  std::string endpoint;
  std::string model;
  std::string api_key;
};

struct LlmProbeConnectionResponse {
  bool ok = false;
  std::optional<std::uint16_t> status;
  std::string message;
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::string> probe_method;  // "chat_completion_ping" or "models_list"
  std::string endpoint;
  // {"ok", "status"?, "message", "latency_ms"?, "probeMethod"?, "endpoint"}
  Json to_json() const;
};

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// What the probe sends through and how it tells time; tests replace both.
struct ProbeSetup {
  std::shared_ptr<utils::http::HttpClient> proxied;
  std::function<std::expected<std::shared_ptr<utils::http::HttpClient>, std::string>()> direct;  // built on first need
  Clock now = [] { return std::chrono::steady_clock::now(); };
  std::chrono::milliseconds budget = kProbeBudget;
};

using HttpOutcome = std::expected<utils::http::HttpResponse, utils::http::HttpError>;

LlmProbeConnectionResponse map_http_result(const HttpOutcome& outcome, std::chrono::steady_clock::time_point start,
                                           bool is_models_list, const std::string& url);
LlmProbeConnectionResponse send_chat_completion_ping(const utils::http::HttpClient& client, const LlmProbeInput& input,
                                                     std::chrono::milliseconds timeout);
LlmProbeConnectionResponse send_models_list(const utils::http::HttpClient& client, const LlmProbeInput& input,
                                            const std::string& models_url, std::chrono::milliseconds timeout);
LlmProbeConnectionResponse deadline_exceeded_response(const std::string& url);
LlmProbeConnectionResponse enrich_direct_retry_message(LlmProbeConnectionResponse response);
LlmProbeConnectionResponse attach_method(LlmProbeConnectionResponse response, bool is_models_list);

// The whole probe, blocking.
LlmProbeConnectionResponse probe_llm_connection_blocking(const LlmProbeInput& input, std::chrono::milliseconds cap,
                                                         const ProbeSetup& setup);

std::expected<Json, std::string> llm_probe_connection(base::AppHandle& app, const DbState& state,
                                                      const LlmProbeConnectionRequest& req);

}  // namespace kerno::llm::probe
