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

}  // namespace

bool is_json_media_type(std::string_view content_type) {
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
  if (!token_matches(request.header_token, token) && !token_matches(request.query_token, token)) return false;
  if (request.path == "/ipc") return request.method == "POST" && request.content_type && is_json_media_type(*request.content_type);
  return true;
}

}  // namespace kerno::bridge::serve::request_policy
