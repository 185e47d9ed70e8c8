/*
 * Copies the parts of a URL parsed by `utils::url` into the plain `Url` struct, and rebuilds an
 * origin from scheme, host and port.
 */
#include "base/url_origin.hpp"

#include <fmt/format.h>

#include "utils/url.hpp"

namespace kerno::base {

namespace {

const char* default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  return nullptr;
}

}  // namespace

std::string origin_with_scheme(const Url& url, std::string_view scheme) {
  std::string origin = fmt::format("{}://{}", scheme, url.host);
  if (url.port) {
    std::string port = std::to_string(*url.port);
    const char* dflt = default_port(scheme);
    // Under `https` a port of 443 is dropped while 8443 is appended as `:8443`; a scheme without a
    // known default keeps whatever port it has.
    if (!dflt || port != dflt) origin += ":" + port;
  }
  return origin;
}

std::string Url::origin() const { return origin_with_scheme(*this, scheme); }

std::expected<Url, std::string> parse_url(std::string_view text) {
  auto parsed = utils::url::Url::parse_as_written(text, true);
  if (!parsed) return std::unexpected(fmt::format("invalid URL `{}`: {}", text, parsed.error()));
  Url url{.href = parsed->href(), .scheme = parsed->scheme(), .host = parsed->host(), .port = std::nullopt};
  if (auto port = parsed->port()) url.port = static_cast<std::uint16_t>(std::stoul(*port));
  return url;
}

}  // namespace kerno::base
