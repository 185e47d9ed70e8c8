#pragma once
// Blocking requests to the local engine on 127.0.0.1:8741: never through a proxy, never
// following redirects, so audio and the token stay on this machine.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "utils/http.hpp"
#include "utils/json.hpp"

namespace kerno::engine::loopback_http {

inline constexpr const char* kHealthUrl = "http://127.0.0.1:8741/health";
inline constexpr const char* kRootUrl = "http://127.0.0.1:8741/";
inline constexpr const char* kPrepareStatusUrl = "http://127.0.0.1:8741/v1/models/prepare-status";
inline constexpr const char* kWarmupUrl = "http://127.0.0.1:8741/v1/models/warmup";

// A GET with the shared 8 s client and no token header.
std::expected<utils::http::HttpResponse, utils::http::HttpError> loopback_get(const std::string& url);

// The parsed body of a 2xx GET answer that is JSON; none otherwise.
std::optional<Json> loopback_get_json(const std::string& url);

// A POST with an empty body through the shared 600 s client. Fails with
// "loopback POST failed: ..." or "loopback POST HTTP {status}: {body, cut to 500}".
std::expected<void, std::string> loopback_post_ok(const std::string& url, const utils::http::Headers& headers,
                                                  std::function<bool()> should_abort = {});

// The capability directory "/" as JSON, when it answers 2xx with JSON.
std::optional<Json> fetch_loopback_root_json_sync();

}  // namespace kerno::engine::loopback_http
