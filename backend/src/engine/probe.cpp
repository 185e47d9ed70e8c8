/*
 * Finds out what holds the engine's loopback port and reads the engine's state from its HTTP
 * answers. probe_asr_port_sync asks the health URL first: an answer goes to
 * classify_asr_port_probe, and without one a bare TCP connect tells a free port from a listener
 * that gave no usable reply. The remaining questions fetch one JSON document each and test fields
 * in it.
 */
#include "engine/probe.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "engine/loopback_http.hpp"
#include "utils/json_input.hpp"
#include "utils/log_redact.hpp"

namespace kerno::engine::probe {

namespace lb = engine::loopback_http;

namespace {

// The type is tested before get_ref, which throws on a value that is not a string.
bool string_contains(const Json& object, const char* key, std::string_view needle) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>().find(needle) != std::string::npos;
}

}  // namespace

void to_json(Json& j, AsrPortStatus status) {
  // A new enumerator needs its own case, since without one j keeps the value it had before the
  // call.
  switch (status) {
    case AsrPortStatus::Free: j = "free"; break;
    case AsrPortStatus::KernoAsr: j = "kerno_asr"; break;
    case AsrPortStatus::Foreign: j = "foreign"; break;
  }
}

bool is_kerno_asr_health_json(const Json& health) {
  if (!health.is_object()) return false;
  auto service = health.find("service");
  auto status = health.find("status");
  // Comparing a JSON value with a string is false for any other type, so a numeric or null field
  // fails the test without an exception.
  return service != health.end() && *service == "kerno-asr" && status != health.end() && *status == "ok";
}

std::optional<Json> kerno_asr_health() {
  auto health = lb::loopback_get_json(lb::kHealthUrl);
  if (!health || !is_kerno_asr_health_json(*health)) return std::nullopt;
  return health;
}

bool is_fresh_capability_directory(const Json& directory) {
  if (!directory.is_object()) return false;
  // One of three signs is enough here: either catalogue key, whatever its value, or the
  // preparation path. Paths are matched as substrings, so "POST /v1/transcribe/async" counts as
  // well as the bare path.
  const bool catalogue = directory.contains("model_catalog") || directory.contains("local_asr_model_catalog") ||
                         string_contains(directory, "prepare_model_async", "/v1/models/prepare/async");
  return catalogue && string_contains(directory, "prepare_cancel", "/v1/models/prepare-cancel") &&
         string_contains(directory, "transcribe_async", "/v1/transcribe/async");
}

bool bundled_sidecar_is_fresh_build() {
  auto directory = lb::fetch_loopback_root_json_sync();
  return directory && is_fresh_capability_directory(*directory);
}

bool health_requires_local_token(const Json& health) { return is_true(health, "local_token_required"); }

bool prepare_status_json_is_active_running(const Json& status) {
  if (!status.is_object()) return false;
  auto phase = status.find("phase");
  return phase != status.end() && *phase == "running" && !is_true(status, "stale");
}

bool loopback_model_prepare_running() {
  auto status = lb::loopback_get_json(lb::kPrepareStatusUrl);
  return status && prepare_status_json_is_active_running(*status);
}

bool loopback_models_cached_not_memory_ready() {
  // Goes through kerno_asr_health and not the raw URL, so another service that happens to have the
  // same fields gives false.
  auto health = kerno_asr_health();
  return health && is_true(*health, "funasr_required_models_cached") && !is_true(*health, "selected_model_ready");
}

bool engine_port_accepts(std::chrono::milliseconds timeout) {
  // Non-blocking, so that connect returns at once and poll can bound the wait; a blocking connect
  // would follow the system's own, much longer limit.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kEnginePort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool accepted = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    accepted = true;
  } else if (errno == EINPROGRESS) {
    // The socket becomes writable when the attempt ends, whether it succeeded or not, so SO_ERROR
    // has to decide: a refused connection gives n == 1 with ECONNREFUSED. A timeout gives n == 0
    // and a failed poll -1, and both count as not accepted.
    pollfd p{fd, POLLOUT, 0};
    int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
    int error = 0;
    socklen_t len = sizeof error;
    accepted = n == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
  }
  ::close(fd);
  return accepted;
}

AsrPortProbe probe_asr_port_sync() {
  auto response = lb::loopback_get(lb::kHealthUrl);
  if (!response) return probe_asr_port_when_health_unreachable();
  return classify_asr_port_probe(static_cast<std::uint16_t>(response->status), response->body);
}

AsrPortProbe classify_asr_port_probe(std::uint16_t http_status, std::string_view body) {
  // The body alone decides; the HTTP status is only passed on, so a valid engine health body sent
  // with 503 still gives KernoAsr.
  auto document = utils::json_input::parse(body);
  // Moving out the content leaves document engaged, so the test below still tells whether parsing
  // succeeded.
  Json parsed = document ? std::move(*document) : Json();
  if (!document) {
    return {AsrPortStatus::Foreign, http_status,
            fmt::format("8741 有服务响应，但不是 kerno-asr /health JSON（HTTP {}）。请先结束占用该端口的其他进程。",
                        http_status)};
  }
  if (is_kerno_asr_health_json(parsed)) return {AsrPortStatus::KernoAsr, http_status, std::nullopt};
  // Stays in place when the body is no object or "service" is no string. A name from the other
  // service goes through the redaction before it enters the message.
  std::string service = "未知";
  if (parsed.is_object()) {
    auto it = parsed.find("service");
    if (it != parsed.end() && it->is_string()) service = utils::log_redact::redact_http_body_snippet(it->get<std::string>());
  }
  return {AsrPortStatus::Foreign, http_status,
          fmt::format("8741 已被其他服务占用（service={}，HTTP {}）。内置侧车无法同端口启动。", service, http_status)};
}

AsrPortProbe probe_asr_port_when_health_unreachable() {
  if (!engine_port_accepts()) return {AsrPortStatus::Free, std::nullopt, "8741 端口无监听，可启动内置侧车。"};
  return {AsrPortStatus::Foreign, std::nullopt,
          "8741 已有服务监听，但未能按 kerno-asr /health 响应；可能是其他进程占用，或是仍在启动中的旧实例。请稍候重试；"
          "若持续存在，请结束占用进程。"};
}

}  // namespace kerno::engine::probe
