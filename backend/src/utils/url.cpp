/*
 * Splits the text of an absolute URL into its parts, puts some of them into one normal form, and
 * writes them out again, whole or shortened for a log line. Url::parse_as_written does the work by
 * cutting pieces off one view of the text: scheme, slashes, authority (login, host, port), then
 * fragment, query and path, stopping with an error text at the first piece it refuses. Url::parse
 * runs it and then lower-cases the host and drops the zone; both log functions start from parse.
 * href() joins the stored parts without checking them again.
 */
#include "utils/url.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include "utils/text.hpp"

namespace kerno::utils::url {

namespace {

constexpr std::string_view kBadScheme = "Bad scheme";
constexpr std::string_view kBadHostname = "Bad hostname";
constexpr std::string_view kBadIpv6 = "Bad IPv6 address";
constexpr std::string_view kBadPort = "Port number was not a decimal number between 0 and 65535";
constexpr std::string_view kNoHost = "No host part in the URL";

// The schemes the HTTP transport's library (libcurl as Debian builds it) knows.
constexpr auto kKnownSchemes = std::to_array<std::string_view>(
    {"dict", "file", "ftp", "ftps", "gopher", "gophers", "http", "https", "imap", "imaps", "ldap", "ldaps", "mqtt",
     "pop3", "pop3s", "rtmp", "rtmpe", "rtmps", "rtmpt", "rtmpte", "rtmpts", "rtsp", "scp", "sftp", "smb", "smbs",
     "smtp", "smtps", "telnet", "tftp"});
constexpr std::size_t kMaxSchemeLength = 40;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The cast matters where char is signed: without it the bytes of UTF-8 text above 0x7f would be
// negative, compare below 0x20 and be refused.
bool is_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }
bool has_control_or_space(std::string_view s) { return std::ranges::any_of(s, is_control_or_space); }

std::expected<std::string, std::string_view> fail(std::string_view why) { return std::unexpected(why); }

// "scheme" of "scheme:..." (letters, digits, "+", "-", "." after a first letter or digit).
std::optional<std::string_view> scheme_of(std::string_view text) {
  if (text.empty() || !(is_alpha(text[0]) || is_digit(text[0]))) return std::nullopt;
  std::size_t i = 1;
  while (i < text.size() && i <= kMaxSchemeLength &&
         (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
    ++i;
  // The loop stops at the first character no scheme can hold, and that has to be the colon:
  // "example.com/a" stops at the slash and gives none, while "localhost:80" gives "localhost".
  if (i > kMaxSchemeLength || i >= text.size() || text[i] != ':') return std::nullopt;
  return text.substr(0, i);
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes decoded; none when one is malformed.
std::optional<std::string> percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hex_value(s[i + 1]);
    const int lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// One number of a dotted IPv4 address as C reads it (0x hex, leading 0 octal, else decimal).
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty() || !is_digit(part[0])) return std::nullopt;
  // The prefix decides the base and is taken off before the digits are read: "0x1f" is 31, "010"
  // is 8, "0" alone stays decimal. A digit outside the base, as in "08", is left unread and gives
  // none.
  int base = 10;
  if (part.size() > 1 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() > 1 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return base == 8 ? std::optional<std::uint64_t>(0) : std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value, base);
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

// "1.2.3" or "0x7f.1" written as a dotted quad; none when the host is not such an address.
std::optional<std::string> normalised_ipv4(std::string_view host) {
  std::vector<std::uint64_t> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = host.find('.', start);
    auto n = ipv4_number(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (!n || parts.size() == 4) return std::nullopt;
    parts.push_back(*n);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  const std::size_t leading = parts.size() - 1;
  for (std::size_t i = 0; i < leading; ++i)
    if (parts[i] > 255) return std::nullopt;
  if (parts.back() >= (std::uint64_t{1} << (8 * (4 - leading)))) return std::nullopt;
  std::uint32_t address = 0;
  for (std::size_t i = 0; i < leading; ++i) address |= static_cast<std::uint32_t>(parts[i]) << (8 * (3 - i));
  address |= static_cast<std::uint32_t>(parts.back());
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// "[address]" checked; written shorter when the address has a shorter form.
std::expected<std::string, std::string_view> checked_ipv6(std::string_view inside) {
  if (inside.empty() || inside.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
    return fail(kBadIpv6);
  std::array<unsigned char, 16> bytes{};
  const std::string text(inside);
  if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return fail(kBadIpv6);
  std::array<char, INET6_ADDRSTRLEN> shorter{};
  // The short form replaces the text only when it saves characters: "0:0:0:0:0:0:0:1" becomes
  // "::1", but "ABCD::1" is as long as its short form and keeps its capitals.
  if (::inet_ntop(AF_INET6, bytes.data(), shorter.data(), shorter.size()) != nullptr &&
      std::string_view(shorter.data()).size() < inside.size())
    return "[" + std::string(shorter.data()) + "]";
  return "[" + text + "]";
}

// Applied to the decoded name, so an escaped "/" or "@" is refused like a plain one. A "%" passes,
// as do bytes above 0x7f, which lets names in UTF-8 through.
bool plain_host_character(char c) {
  static constexpr std::string_view kRefused = " \r\n\t/:#?!@{}[]\\$'\"^`*<>=;,+&()";
  return kRefused.find(c) == std::string_view::npos && c != 0x7f && static_cast<unsigned char>(c) >= 0x20;
}

// RFC 3986's removal of "." and ".." segments.
std::string without_dot_segments(std::string_view path) {
  std::vector<std::string_view> kept;
  std::size_t start = 1;  // past the leading "/"
  bool ends_in_folder = false;
  // Equality is allowed so that a path ending in "/" yields one last empty segment, which puts
  // that slash back: "/a/" keeps "a" and "", giving "/a/".
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, slash - start);
    const bool last = slash == path.size();
    if (segment == ".") {
      ends_in_folder = last;
    } else if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
      ends_in_folder = last;
    } else {
      kept.push_back(segment);
      ends_in_folder = false;
    }
    start = slash + 1;
  }
  std::string out;
  for (auto segment : kept) out += "/" + std::string(segment);
  // A dot segment at the end names a folder, so "/a/b/.." becomes "/a/" and not "/a"; a path that
  // loses all its segments becomes "/".
  if (ends_in_folder || out.empty()) out += "/";
  return out;
}

}  // namespace

std::expected<Url, std::string> Url::parse_as_written(std::string_view text, bool known_schemes_only) {
  auto refuse = [](std::string_view why) { return std::unexpected(std::string(why)); };
  const auto scheme = scheme_of(text);
  if (!scheme) return refuse(kBadScheme);
  Url url;
  url.scheme_ = text::ascii_lower(*scheme);
  if (known_schemes_only && std::ranges::find(kKnownSchemes, url.scheme_) == kKnownSchemes.end())
    return refuse("Unsupported URL scheme");
  std::string_view rest = text.substr(scheme->size() + 1);
  const std::size_t slashes = std::min(rest.find_first_not_of('/'), rest.size());
  // A file URL is refused whatever follows, since a host is required; the number of slashes only
  // picks the wording.
  if (url.scheme_ == "file") return refuse(slashes == 3 || slashes == 1 ? kNoHost : "Bad file:// URL");
  if (slashes < 1 || slashes > 3) return refuse("Unsupported number of slashes following scheme");
  rest.remove_prefix(slashes);

  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority_end);
  // The first "@" ends the login. A second one stays in the host or port text and is refused
  // there.
  if (const auto at = authority.find('@'); at != std::string_view::npos) {
    const std::string_view login = authority.substr(0, at);
    if (has_control_or_space(login)) return refuse("Malformed input to a URL function");
    const auto colon = login.find(':');
    url.user_ = std::string(login.substr(0, colon));
    // "user:" stores an empty password, "user" stores none, and href() writes them differently.
    if (colon != std::string_view::npos) url.password_ = std::string(login.substr(colon + 1));
    authority.remove_prefix(at + 1);
  }
  if (authority.empty()) return refuse(kNoHost);

  std::string_view host = authority;
  std::optional<std::string_view> port_text;
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return refuse(kBadIpv6);
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return refuse(kBadPort);
      port_text = after.substr(1);
    }
    // The zone is cut off before the address is checked. Both "%eth0" and "%25eth0" give "eth0";
    // the length test keeps a zone that is just "25".
    if (const auto percent = host.find('%'); percent != std::string_view::npos) {
      std::string_view zone = host.substr(percent + 1);
      if (zone.size() > 2 && zone.starts_with("25")) zone.remove_prefix(2);
      if (zone.empty() || std::ranges::any_of(zone, [](char c) {
            return !(is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~');
          }))
        return refuse(kBadIpv6);
      url.zone_ = std::string(zone);
      host = host.substr(0, percent);
    }
    auto checked = checked_ipv6(host);
    if (!checked) return refuse(checked.error());
    url.host_ = std::move(*checked);
  } else {
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port_text = authority.substr(colon + 1);
    }
    // A malformed escape does not fail the host: the text is then taken undecoded, so "a%zz" goes
    // on as it is and ends as "a%25zz".
    std::string name = percent_decoded(host).value_or(std::string(host));
    if (name.empty()) return refuse(kNoHost);
    if (!std::ranges::all_of(name, plain_host_character)) return refuse(kBadHostname);
    url.host_ = normalised_ipv4(name).value_or(std::move(name));
    // A "%" that starts no escape stays, written as one.
    for (std::size_t at = url.host_.find('%'); at != std::string::npos; at = url.host_.find('%', at + 3))
      url.host_.replace(at, 1, "%25");
  }
  // A colon with nothing after it counts as no port. Otherwise the number is written anew, so
  // "0080" is stored as "80".
  if (port_text && !port_text->empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port_text->data(), port_text->data() + port_text->size(), value);
    if (!is_digit(port_text->front()) || ec != std::errc() || end != port_text->data() + port_text->size() ||
        value > 65535)
      return refuse(kBadPort);
    url.port_ = std::to_string(value);
  }

  // The fragment goes first because a "?" after "#" belongs to it: "/p#a?b" has no query.
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    const std::string_view fragment = rest.substr(hash + 1);
    if (has_control_or_space(fragment)) return refuse("Bad fragment");
    if (!fragment.empty()) url.fragment_ = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    const std::string_view query = rest.substr(question + 1);
    if (has_control_or_space(query)) return refuse("Bad query");
    url.query_ = std::string(query);
    rest = rest.substr(0, question);
  }
  if (has_control_or_space(rest)) return refuse("Bad path");
  // The authority ended at "/", "?" or "#", and the latter two are cut off by now, so what is left
  // is empty or starts with "/", as without_dot_segments needs.
  url.path_ = rest.empty() ? std::string("/") : without_dot_segments(rest);
  return url;
}

std::expected<Url, std::string> Url::parse(std::string_view text) {
  auto url = parse_as_written(text, false);
  if (!url) return url;
  url->host_ = utils::text::ascii_lower(url->host_);
  url->zone_.reset();  // a host set anew has none
  return url;
}

std::string Url::host_and_port() const { return port_ ? host_ + ":" + *port_ : host_; }

void Url::set_path(const std::string& path) { path_ = path.starts_with('/') ? path : "/" + path; }

void Url::drop_credentials() {
  user_.reset();
  password_.reset();
}

std::string Url::href() const {
  std::string out = scheme_ + "://";
  if (user_ || password_) out += user_.value_or("") + (password_ ? ":" + *password_ : "") + "@";
  // A zone is stored only together with a bracketed host, so the last character is "]" and the
  // zone goes in before it: "[fe80::1]" with "eth0" gives "[fe80::1%25eth0]".
  out += zone_ ? host_.substr(0, host_.size() - 1) + "%25" + *zone_ + "]" : host_;
  if (port_) out += ":" + *port_;
  out += path_;
  if (query_ && !query_->empty()) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

bool is_loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

namespace {

// Matches a word anywhere in the name, so "X-Signature" is caught by "sig", and so is "monkey" by
// "key": a harmless value may be hidden too.
bool credential_like(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kWords = {"key", "token", "secret", "pass", "sig", "auth",
                                                              "credential"};
  const std::string lower = utils::text::ascii_lower(name);
  for (auto word : kWords)
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace

std::string url_for_log(std::string_view text) {
  auto url = Url::parse(utils::text::trim(text));
  if (!url) return std::string(text);
  url->drop_credentials();
  if (auto query = url->query()) {
    std::string kept;
    std::string_view rest = *query;
    while (!rest.empty()) {
      const auto amp = rest.find('&');
      std::string_view pair = rest.substr(0, amp);
      rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
      // A parameter without "=" is all name: "token" becomes "token=[REDACTED]", while "a=1" is
      // kept whole.
      const std::string_view name = pair.substr(0, pair.find('='));
      if (!kept.empty()) kept += '&';
      kept += credential_like(name) ? std::string(name) + "=[REDACTED]" : std::string(pair);
    }
    url->set_query(kept);
  }
  return url->href();
}

std::string endpoint_for_log(std::string_view text) {
  auto url = Url::parse(utils::text::trim(text));
  if (!url) return "-";
  const auto port = url->port();
  return url->scheme() + "://" + url->host() + (port ? ":" + *port : "") + url->path();
}

}  // namespace kerno::utils::url
