#include "maintenance/diagnostics/text_scrub.hpp"

#include <cstdlib>

#include "utils/log_redact.hpp"
#include "utils/url.hpp"

namespace kerno::maintenance::diagnostics::text_scrub {

namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Where a URL written into running text ends.
bool ends_url(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' || c == '\\';
}

// Characters that continue a path name on either side of the home folder.
bool is_name_char(char c) {
  return is_scheme_char(c) || c == '_' || c == '/' || static_cast<unsigned char>(c) >= 0x80;
}

std::string scrub_urls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t sep = text.find("://"); sep != std::string_view::npos; sep = text.find("://", sep + 3)) {
    if (sep < copied) continue;
    std::size_t start = sep;
    while (start > copied && is_scheme_char(text[start - 1])) --start;
    while (start < sep && !is_letter(text[start])) ++start;
    if (start == sep) continue;
    std::size_t end = sep + 3;
    while (end < text.size() && !ends_url(text[end])) ++end;
    const std::string_view token = text.substr(start, end - start);
    std::string endpoint = utils::url::endpoint_for_log(token);
    // A URL the parser refuses keeps only its scheme: whatever follows may hold a credential.
    if (endpoint == "-") endpoint = std::string(text.substr(start, sep + 3 - start)) + "[REDACTED]";
    out.append(text.substr(copied, start - copied));
    out += endpoint;
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

std::string scrub_home(std::string_view text, const std::string& home) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t at = text.find(home); at != std::string_view::npos; at = text.find(home, at + 1)) {
    if (at < copied) continue;
    const std::size_t after = at + home.size();
    const bool starts_path = at == 0 || !is_name_char(text[at - 1]);
    const bool ends_folder = after == text.size() || text[after] == '/' || !is_name_char(text[after]);
    if (!starts_path || !ends_folder) continue;
    out.append(text.substr(copied, at - copied));
    out += '~';
    copied = after;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::optional<std::string> home_folder() {
  const char* value = std::getenv("HOME");
  if (!value) return std::nullopt;
  std::string home(value);
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home.empty() || home.front() != '/' || home == "/") return std::nullopt;
  return home;
}

std::string scrub(std::string_view text, const std::optional<std::string>& home) {
  std::string out = scrub_urls(utils::log_redact::redact_secrets_for_log(text));
  return home ? scrub_home(out, *home) : out;
}

}  // namespace kerno::maintenance::diagnostics::text_scrub
