/*
 * Helpers for UTF-8 text, plus percent encoding, environment values and time stamps. Trimming,
 * repair and conversion to scalar values share one strict decoder and differ in what they do with
 * a byte it rejects: trimming keeps it, the others put U+FFFD in its place. Counting and cutting
 * by characters look only at which bytes start a sequence and do not validate.
 */
#include "utils/text.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

namespace kerno::utils::text {

namespace {

// Decodes one UTF-8 scalar at `i`; returns its length, or 0 when the bytes are invalid.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
  // `i` must be below the size; the callers' loops ensure it. On failure `cp` may hold a partial
  // value, so the length has to be tested first.
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  // Refuses a stray continuation byte as well as a sequence cut off by the end of the text.
  if (len == 0 || i + len > s.size()) return 0;
  cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E4 B8 AD starts with 4, becomes 0x138, then 0x4E2D.
    cp = (cp << 6) | (c & 0x3F);
  }
  // The smallest value each length may encode, indexed by length. It rejects overlong forms: C0 AF
  // decodes to 0x2F, below the 0x80 required of two bytes. Surrogates and values above 0x10FFFF
  // are refused too.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool is_space(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// True for the first byte of a UTF-8 sequence (or any byte that is not a continuation).
bool starts_char(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

// Always reports a length of at least 1, so a loop that adds it makes progress on malformed input.
// `i` must lie inside the text.
std::pair<char32_t, std::size_t> char_at(std::string_view s, std::size_t i) {
  char32_t cp = 0;
  std::size_t len = decode(s, i, cp);
  if (len == 0) return {U'\uFFFD', 1};
  return {cp, len};
}

bool is_white_space(char32_t c) { return is_space(c); }

std::string trim_start(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    char32_t cp = 0;
    std::size_t len = decode(s, begin, cp);
    // An invalid byte is not white space, so trimming stops there and keeps it.
    if (len == 0 || !is_space(cp)) break;
    begin += len;
  }
  return std::string(s.substr(begin));
}

std::string trim_end(std::string_view s) {
  // Walk forward and remember where the last non-space ended.
  std::size_t last = 0;
  // For "a b  " the end moves to 1, then to 3 after the "b", and the trailing blanks leave it
  // there.
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    std::size_t len = decode(s, i, cp);
    if (len == 0) {
      i += 1;
      last = i;
      continue;
    }
    i += len;
    if (!is_space(cp)) last = i;
  }
  return std::string(s.substr(0, last));
}

std::string trim(std::string_view s) { return trim_end(trim_start(s)); }

bool is_alphanumeric(char32_t c) {
  if (g_unichar_isalpha(c)) return true;
  // Adds numerics that are not letters, including ones beyond plain digits such as "½".
  switch (g_unichar_type(c)) {
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

std::string flatten_line_breaks(std::string_view s) {
  std::string out(s);
  // Works byte by byte and keeps the length, so a CR LF pair becomes two spaces.
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    std::size_t len = decode(s, i, cp);
    if (len == 0) {
      // One U+FFFD per rejected byte, as decoding resumes at the next one: a truncated E4 B8
      // yields two. The result can therefore be longer than the input.
      out += "\xEF\xBF\xBD";
      i += 1;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::size_t char_count(std::string_view s) { return static_cast<std::size_t>(std::ranges::count_if(s, starts_char)); }

std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t seen = 0;
  // Cuts just before the start of character n + 1. For "aé中" and n = 2 the starts are bytes 0, 1
  // and 3, so the first three bytes remain. A text with fewer characters comes back whole.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (starts_char(s[i]) && seen++ == n) return std::string(s.substr(0, i));
  return std::string(s);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern would match at the same place forever.
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t at = 0;
  for (auto found = text.find(from); found != std::string_view::npos; found = text.find(from, at)) {
    out.append(text.substr(at, found - at)).append(to);
    // The search goes on in the source after the match, so inserted text is not searched again and
    // replacing "a" by "aa" ends.
    at = found + from.size();
  }
  out.append(text.substr(at));
  return out;
}

std::u32string to_chars(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto [c, len] = char_at(s, i);
    out.push_back(c);
    i += len;
  }
  return out;
}

// The reverse of decode(), without its checks: the caller must pass a valid scalar value. 0x4E2D
// takes the three-byte branch and gives E4 B8 AD.
void append_char(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string from_chars(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size() * 3);
  for (char32_t c : chars) append_char(out, c);
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string unicode_lower(std::string_view s) {
  // GLib's function expects valid UTF-8, so the text is repaired first. Its result is a separate
  // allocation that must be released with g_free().
  const std::string valid = to_valid_utf8(s);
  gchar* lowered = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
  std::string out(lowered);
  g_free(lowered);
  return out;
}

std::string percent_encode(std::string_view s) {
  std::string out;
  // Unsigned, so bytes from 0x80 up format as two hex digits: "é" becomes "%C3%A9".
  for (unsigned char c : s) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::optional<std::string> trimmed_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string t = trim(value);
  if (t.empty()) return std::nullopt;
  return t;
}

std::string path_text(const std::filesystem::path& path) { return utils::text::to_valid_utf8(path.native()); }

std::string local_rfc3339(std::chrono::system_clock::time_point when) {
  const auto since = when.time_since_epoch();
  // Floor, not truncation, keeps the remainder non-negative before 1970: -0.25 s splits into
  // second -1 and 750,000,000 ns.
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm local{};
  ::localtime_r(&t, &local);
  std::string fraction;
  // The coarsest unit that loses nothing is chosen: 120,000,000 ns prints ".120" and 120,500,000
  // ns prints ".120500".
  if (nanos % 1'000'000 == 0 && nanos != 0) fraction = fmt::format(".{:03}", nanos / 1'000'000);
  else if (nanos % 1'000 == 0 && nanos != 0) fraction = fmt::format(".{:06}", nanos / 1'000);
  else if (nanos != 0) fraction = fmt::format(".{:09}", nanos);
  const long offset = local.tm_gmtoff;
  // The sign is printed separately, so hours and minutes need the magnitude: -12600 s gives 3 and
  // 30, shown as "-03:30".
  const long abs_offset = std::labs(offset);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, fraction, offset < 0 ? '-' : '+',
                     abs_offset / 3600, (abs_offset % 3600) / 60);
}

std::string local_rfc3339_now() { return local_rfc3339(std::chrono::system_clock::now()); }

}  // namespace utils::text
