#pragma once
// Who may ask what of `kerno --serve`. The page and its files are public (a reload has no
// token in its address); the bridge (/ipc, /events, /asset/) needs the per-launch token
// in the "x-kerno-token" header or, where a browser cannot set headers, the "token" query.
// Every request must name this server in Host and, when it says where it comes from,
// come from this server's own origin; /ipc takes JSON bodies only. Never a cookie:
// browsers send cookies to every port of 127.0.0.1. Only /ipc takes a body at all, of a
// length announced up front and within a limit, so no other request is read past its head.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kerno::bridge::serve::request_policy {

inline constexpr std::string_view kTokenHeader = "x-kerno-token";
inline constexpr std::string_view kTokenQuery = "token";

// The largest body of a call: a whole segment list or a lexicon bundle's text fits.
inline constexpr std::uint64_t kMaxCallBodyBytes = 96ull << 20;

struct RequestFacts {
  std::string_view method;
  std::string_view path;
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> content_type;
  std::optional<std::string_view> header_token;
  std::optional<std::string_view> query_token;
  std::optional<std::string_view> content_length;
  std::optional<std::string_view> transfer_encoding;
};

// True when the request may go on to its handler; the answer is 403 otherwise.
bool allowed(const RequestFacts& request, int port, std::string_view token);

// The status that refuses the request's body before it is read, or none when the body may
// be read: 405 for a method other than GET or HEAD on the public paths and 413 for any body
// there; on /ipc 411 without a Content-Length (or with a Transfer-Encoding), 400 for one
// that is no number and 413 past kMaxCallBodyBytes.
std::optional<int> body_refusal(const RequestFacts& request);

// True for "application/json", whatever its parameters and letter case.
bool is_json_media_type(std::string_view content_type);

}  // namespace kerno::bridge::serve::request_policy
