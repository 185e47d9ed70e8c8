#pragma once
// Absolute URLs taken from settings: parsed once (the program's own parser, which accepts and
// refuses what libcurl's URL parser does, so that a URL checked here is one the HTTP transport
// takes), then read or changed part by part, and the loopback-host rule.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kerno::utils::url {

class Url {
 public:
  // The text must be absolute with a host. Any scheme, unless `known_schemes_only`, which
  // takes only the schemes the HTTP transport's library names. The error is the parser's
  // wording ("Bad hostname", ...). Host names are kept as written; see `parse` for lower case.
  static std::expected<Url, std::string> parse_as_written(std::string_view text, bool known_schemes_only);
  // Any scheme; host names lower-cased.
  static std::expected<Url, std::string> parse(std::string_view text);

  std::string scheme() const { return scheme_; }  // lower case
  std::string host() const { return host_; }      // IPv6 in brackets ("[::1]"), without a zone
  std::optional<std::string> port() const { return port_; }  // only when the URL names one
  std::string host_and_port() const;               // "host" or "host:port" when the URL names a port
  std::string path() const { return path_; }      // "/" at least
  void set_path(const std::string& path);
  std::optional<std::string> query() const { return query_; }
  void set_query(std::optional<std::string> query) { query_ = std::move(query); }
  void drop_credentials();  // user name and password
  std::string href() const;

 private:
  Url() = default;
  std::string scheme_;
  std::optional<std::string> user_;
  std::optional<std::string> password_;
  std::string host_;
  std::optional<std::string> zone_;  // of an IPv6 address
  std::optional<std::string> port_;
  std::string path_ = "/";
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Exactly "127.0.0.1", "localhost" or "[::1]".
bool is_loopback_host(std::string_view host);

// The URL for a log line: user name and password dropped, and the values of query
// parameters whose names look like credentials (key, token, secret, password, signature,
// auth) replaced by "[REDACTED]". Text that does not parse is returned as it is.
std::string url_for_log(std::string_view text);

// An endpoint for a log line: "scheme://host[:port]/path", never user, password, query or
// fragment; "-" for a text that does not parse.
std::string endpoint_for_log(std::string_view text);

}  // namespace kerno::utils::url
