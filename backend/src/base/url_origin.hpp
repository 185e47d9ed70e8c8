#pragma once
// An absolute URL split into the parts the configuration and the provider URL checks read,
// and its origin. Parsing is utils::url's.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kerno::base {

struct Url {
  std::string href;  // normalised text
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;  // only when written in the URL
  std::string origin() const;         // scheme://host[:port]
};
std::expected<Url, std::string> parse_url(std::string_view text);

// The origin under another scheme: "scheme://host", with the port unless it is that
// scheme's default.
std::string origin_with_scheme(const Url& url, std::string_view scheme);

}  // namespace kerno::base
