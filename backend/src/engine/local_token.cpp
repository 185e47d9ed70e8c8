/*
 * Holds the token that requests to the local engine carry and attaches it only to URLs that name
 * that engine. One process-wide value, guarded by a mutex, takes precedence over the environment
 * variable. The URL is checked before the token is looked up, so other hosts do not receive it.
 */
#include "engine/local_token.hpp"

#include <charconv>
#include <cstdlib>
#include <mutex>

#include "utils/text.hpp"
#include "utils/url.hpp"
#include "utils/uuid.hpp"

namespace kerno::engine::local_token {

namespace {

std::mutex g_token_mutex;
std::optional<std::string> g_managed_token;

}  // namespace

std::string new_launch_token() { return "kerno-" + utils::uuid::new_v4(); }

void set_managed_local_token(std::optional<std::string> token) {
  // A blank token must become none, or it would hide the environment fallback in
  // resolve_local_token_for_request.
  if (token && utils::text::trim(*token).empty()) token.reset();
  std::lock_guard lock(g_token_mutex);
  g_managed_token = std::move(token);
}

std::optional<std::string> resolve_local_token_for_request() {
  {
    std::lock_guard lock(g_token_mutex);
    if (g_managed_token) return g_managed_token;
  }
  if (const char* env = std::getenv("KERNO_LOCAL_TOKEN")) {
    std::string trimmed = utils::text::trim(env);
    // A value that UTF-8 repair would alter is ignored rather than sent changed.
    if (!trimmed.empty() && utils::text::to_valid_utf8(trimmed) == trimmed) return trimmed;
  }
  return std::nullopt;
}

bool is_asr_loopback_url(std::string_view text) {
  auto url = utils::url::Url::parse(utils::text::trim(text));
  if (!url) return false;
  const auto parsed_port = url->port();
  if (!parsed_port) return false;
  const std::string& port = *parsed_port;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first non-digit, so the check on end is what refuses a port like
  // "8741x".
  if (ec != std::errc() || end != port.data() + port.size() || value != 8741) return false;
  return utils::url::is_loopback_host(url->host());
}

utils::http::HttpRequest& apply_local_token_if_asr_loopback(utils::http::HttpRequest& request,
                                                            std::string_view url) {
  if (!is_asr_loopback_url(url)) return request;
  if (auto token = resolve_local_token_for_request()) request.headers.emplace_back(kHeader, *token);
  return request;
}

}  // namespace kerno::engine::local_token
