#pragma once
// The front end's one way to the engine: a narrow proxy to 127.0.0.1:8741 that adds the
// token. Every HTTP answer resolves; failures before an answer reject with a text.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/handle.hpp"
#include "utils/http.hpp"
#include "utils/json.hpp"

namespace kerno::engine::loopback {

struct LoopbackResponse {
  std::uint16_t status = 0;
  Json body;  // the parsed JSON, or the text as a JSON string
};
void to_json(Json& j, const LoopbackResponse& r);

// Trimmed; must start with "/" and hold no ".." component, control character or
// white space; else "invalid_loopback_path".
std::expected<std::string, std::string> normalize_path(std::string_view path);
// Upper-cased GET or POST ("GET" when absent).
std::expected<std::string, std::string> normalize_method(const std::optional<std::string>& method);
// 10 s when absent, else within 1 s .. 15 min.
std::chrono::milliseconds clamp_timeout(std::optional<std::uint64_t> timeout_ms);
// The rejection text for a request that got no answer.
std::string loopback_connect_error(std::uint16_t port, const utils::http::HttpError& error);

std::expected<LoopbackResponse, std::string> loopback_request_json(const std::string& path,
                                                                   const std::optional<std::string>& method,
                                                                   const std::optional<Json>& body,
                                                                   std::optional<std::uint16_t> port,
                                                                   std::optional<std::uint64_t> timeout_ms);

// Command "asr_loopback_request"; the request runs on the blocking pool.
std::expected<LoopbackResponse, std::string> asr_loopback_request(const std::string& path,
                                                                  const std::optional<std::string>& method,
                                                                  const std::optional<Json>& body,
                                                                  std::optional<std::uint16_t> port,
                                                                  std::optional<std::uint64_t> timeout_ms,
                                                                  base::AppHandle& app);

}  // namespace kerno::engine::loopback
