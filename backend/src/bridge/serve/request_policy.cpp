/*
 * Decides from a request's facts whether it may go on. `allowed` checks host, origin and token and
 * gives a yes or no; `body_refusal` checks method and body length and gives the HTTP status to
 * refuse with, or none. `/ipc` is the one path that may carry a body, and bridge paths need a
 * token in the header or the query.
 */
#include "bridge/serve/request_policy.hpp"

#include <fmt/format.h>

#include "utils/crypto.hpp"
#include "utils/text.hpp"

namespace kerno::bridge::serve::request_policy {

namespace {

bool is_bridge_path(std::string_view path) {
  return path == "/ipc" || path == "/events" || path.starts_with("/asset/");
}

bool token_matches(std::optional<std::string_view> given, std::string_view token) {
  return given && utils::crypto::constant_time_equal(*given, token);
}

// A Content-Length of decimal digits only; none for anything else.
std::optional<std::uint64_t> length_of(std::string_view text) {
  // Nineteen digits at most: 9999999999999999999 is below 2^64, so the sum cannot overflow.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

std::optional<int> body_refusal(const RequestFacts& request) {
  if (request.path != "/ipc") {
    if (request.method != "GET" && request.method != "HEAD") return 405;
    if (request.transfer_encoding || (request.content_length && *request.content_length != "0")) return 413;
    return std::nullopt;
  }
  if (request.transfer_encoding || !request.content_length) return 411;
  auto length = length_of(*request.content_length);
  if (!length) return 400;
  if (*length > kMaxCallBodyBytes) return 413;
  return std::nullopt;
}

bool is_json_media_type(std::string_view content_type) {
  // `application/json; charset=utf-8` is cut at the semicolon and passes; with no semicolon `find`
  // gives npos and the whole text is kept.
  std::string_view type = content_type.substr(0, content_type.find(';'));
  return utils::text::ascii_lower(utils::text::trim(type)) == "application/json";
}

bool allowed(const RequestFacts& request, int port, std::string_view token) {
  const std::string own_host = fmt::format("127.0.0.1:{}", port);
  if (request.host != std::string_view(own_host)) return false;
  if (request.origin && *request.origin != "http://" + own_host) return false;
  // A token that is offered must be the right one, wherever it is offered.
  for (auto given : {request.header_token, request.query_token})
    if (given && !token_matches(given, token)) return false;
  if (!is_bridge_path(request.path)) return true;
  // One matching token is enough here, as the loop above has already refused a wrong one in either
  // place.
  if (!token_matches(request.header_token, token) && !token_matches(request.query_token, token)) return false;
  if (request.path == "/ipc") return request.method == "POST" && request.content_type && is_json_media_type(*request.content_type);
  return true;
}

}  // namespace kerno::bridge::serve::request_policy
