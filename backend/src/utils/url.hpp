#pragma once
// Absolute URLs taken from settings: parsed once, then read or changed part by part
// (libcurl's URL parser, host names lower-cased), and the loopback-host rule.
#include <curl/curl.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kerno::utils::url {

std::string url_for_log(std::string_view text);

class Url {
 public:
  // Any scheme; the text must be absolute with a host. The error is the parser's wording.
  static std::expected<Url, std::string> parse(std::string_view text);

  Url(const Url& other);
  Url& operator=(const Url& other);
  Url(Url&&) noexcept = default;
  Url& operator=(Url&&) noexcept = default;
  ~Url() = default;

  std::string scheme() const;  // lower case
  std::string host() const;    // lower case; IPv6 in brackets ("[::1]")
  std::optional<std::string> port() const;  // only when the URL names one
  std::string host_and_port() const;        // "host" or "host:port" when the URL names a port
  std::string path() const;    // "/" at least
  void set_path(const std::string& path);
  std::string href() const;

 private:
  friend std::string url_for_log(std::string_view text);
  struct Free {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
  };
  explicit Url(CURLU* handle) : handle_(handle) {}
  std::optional<std::string> part(CURLUPart which) const;
  std::unique_ptr<CURLU, Free> handle_;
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

}  // namespace utils::url
