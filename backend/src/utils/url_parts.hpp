#pragma once
// The parts of a URL as libcurl's parser reads them, and the form of a URL that may go
// into a log line: scheme, host, port and path, never user, password, query or fragment.
#include <optional>
#include <string>
#include <string_view>

namespace kerno::utils::url_parts {

struct UrlParts {
  std::string scheme;  // lower-case
  std::string host;    // as written; an IPv6 address in brackets
  std::optional<std::string> port;  // only when the URL names one
  std::string path;    // "/" at least
};

// None for a text that does not parse (any scheme is accepted).
std::optional<UrlParts> parse_url(std::string_view text);

// "https://host:port/path", or "-" for a text that does not parse.
std::string url_for_log(std::string_view text);

}  // namespace kerno::utils::url_parts
