#pragma once
// Who may ask what of `kerno --serve`. The page and its files are public (a reload has no
// token in its address); the bridge (/ipc, /events, /asset/) needs the per-launch token
// in the "x-kerno-token" header or, where a browser cannot set headers, the "token" query.
// Every request must name this server in Host and, when it says where it comes from,
// come from this server's own origin; /ipc takes JSON bodies only. Never a cookie:
// browsers send cookies to every port of 127.0.0.1.
#include <optional>
#include <string>
#include <string_view>

namespace kerno::bridge::serve::request_policy {

inline constexpr std::string_view kTokenHeader = "x-kerno-token";
inline constexpr std::string_view kTokenQuery = "token";

struct RequestFacts {
  std::string_view method;
  std::string_view path;
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> content_type;
  std::optional<std::string_view> header_token;
  std::optional<std::string_view> query_token;
};

// True when the request may go on to its handler; the answer is 403 otherwise.
bool allowed(const RequestFacts& request, int port, std::string_view token);

// True for "application/json", whatever its parameters and letter case.
bool is_json_media_type(std::string_view content_type);

}  // namespace kerno::bridge::serve::request_policy
