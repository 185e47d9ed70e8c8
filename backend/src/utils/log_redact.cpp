#include "utils/log_redact.hpp"

#include <array>
#include <cstddef>

namespace kerno::utils::log_redact {
namespace {

constexpr std::string_view kRedacted = "[REDACTED]";
constexpr std::size_t kSnippetChars = 500;
constexpr std::size_t kMinKeyRunChars = 8;

// JSON fields whose string values are masked, in masking order. The last two
// are the online bridge's own secret fields.
constexpr std::array<std::string_view, 8> kSecretJsonKeys = {
    "api_key",       "apiKey",    "secret",     "secret_key", "access_token",
    "authorization", "apiSecret", "api_secret",
};

bool is_ascii_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_key_run_char(char c) {
  return is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// `lower_word` must be lower case; ASCII letters of `text` match either case.
bool starts_with_ascii_ci(std::string_view text, std::size_t pos, std::string_view lower_word) {
  if (text.size() - pos < lower_word.size()) return false;
  for (std::size_t k = 0; k < lower_word.size(); ++k) {
    if (ascii_lower(text[pos + k]) != lower_word[k]) return false;
  }
  return true;
}

struct Utf8Char {
  char32_t code_point;
  std::size_t length;  // bytes; 1 for an invalid byte
  bool valid;
};

// Decodes the character at `pos`. A malformed, overlong, surrogate or truncated
// sequence yields a single invalid byte so that scanning always advances.
Utf8Char decode_utf8_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  constexpr Utf8Char invalid{U'\uFFFD', 1, false};
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
  } else {
    return invalid;
  }
  // Smallest code point per sequence length: anything below is overlong.
  constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
  char32_t code_point = lead & (0x7F >> length);
  if (text.size() - pos < length) return invalid;
  for (std::size_t k = 1; k < length; ++k) {
    const auto cont = static_cast<unsigned char>(text[pos + k]);
    if ((cont & 0xC0) != 0x80) return invalid;
    code_point = (code_point << 6) | (cont & 0x3F);
  }
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (code_point < kSmallest[length] || code_point > 0x10FFFF || surrogate) return invalid;
  return {code_point, length, true};
}

// Unicode White_Space property.
bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::size_t skip_unicode_whitespace(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const Utf8Char c = decode_utf8_at(text, pos);
    if (!c.valid || !is_unicode_whitespace(c.code_point)) break;
    pos += c.length;
  }
  return pos;
}

std::size_t skip_until_ascii_whitespace(std::string_view text, std::size_t pos, bool stop_at_amp) {
  while (pos < text.size() && !is_ascii_whitespace(text[pos]) && !(stop_at_amp && text[pos] == '&')) {
    ++pos;
  }
  return pos;
}

// Bearer tokens and api_key= query values. Every pattern is ASCII, so a byte
// scan never matches inside a multi-byte character.
std::string mask_bearer_and_query_keys(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (starts_with_ascii_ci(text, pos, "bearer ")) {
      out += "Bearer [REDACTED]";
      pos += 7;
      while (pos < text.size() && is_ascii_whitespace(text[pos])) ++pos;
      pos = skip_until_ascii_whitespace(text, pos, false);
    } else if (starts_with_ascii_ci(text, pos, "api_key=")) {
      out += "api_key=[REDACTED]";
      pos = skip_until_ascii_whitespace(text, pos + 8, true);
    } else {
      out += text[pos++];
    }
  }
  return out;
}

// Replaces the string value of every `"key": "..."` with "[REDACTED]". Escaped
// quotes are not recognised; non-string values stay as they are.
void mask_json_string_field(std::string& text, std::string_view key) {
  std::string quoted;
  quoted.reserve(key.size() + 2);
  quoted.append(1, '"').append(key).append(1, '"');

  std::size_t pos = 0;
  while ((pos = text.find(quoted, pos)) != std::string::npos) {
    const std::size_t colon = text.find(':', pos);
    pos += quoted.size();
    if (colon == std::string::npos) continue;
    const std::size_t open = skip_unicode_whitespace(text, colon + 1);
    if (open >= text.size() || text[open] != '"') continue;
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string::npos) continue;
    text.replace(colon + 1, close - colon, " \"[REDACTED]\"");
  }
}

// Runs starting with s/k (any case) of at least 8 key characters. ASCII-only
// like the first pass.
std::string mask_key_shaped_runs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const bool starts_run = ascii_lower(text[pos]) == 's' && pos + 1 < text.size() &&
                            ascii_lower(text[pos + 1]) == 'k';
    if (!starts_run) {
      out += text[pos++];
      continue;
    }
    std::size_t end = pos + 2;
    while (end < text.size() && is_key_run_char(text[end])) ++end;
    if (end - pos >= kMinKeyRunChars) {
      out += kRedacted;
    } else {
      out.append(text.substr(pos, end - pos));
    }
    pos = end;
  }
  return out;
}

}  // namespace

std::string redact_secrets_for_log(std::string_view text) {
  std::string out = mask_bearer_and_query_keys(text);
  for (std::string_view key : kSecretJsonKeys) mask_json_string_field(out, key);
  return mask_key_shaped_runs(out);
}

std::string redact_http_body_snippet(std::string_view body) {
  std::size_t end = 0;
  for (std::size_t chars = 0; chars < kSnippetChars && end < body.size(); ++chars) {
    end += decode_utf8_at(body, end).length;
  }
  return redact_secrets_for_log(body.substr(0, end));
}

}  // namespace utils::log_redact
