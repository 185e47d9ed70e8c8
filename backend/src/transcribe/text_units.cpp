/*
 * Small text helpers: counting and cutting UTF-8 by character, lowering ASCII letters and
 * percent-encoding bytes.
 */
#include "transcribe/text_units.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace kerno::transcribe::text_units {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so "中" (E4 B8 AD) counts once, at E4.
bool starts_char(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::size_t char_count(std::string_view s) { return static_cast<std::size_t>(std::ranges::count_if(s, starts_char)); }

// Cuts at the byte where character n + 1 starts: for "a中b" and 2 that is byte 4, giving "a中". A
// shorter text comes back whole.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (starts_char(s[i]) && seen++ == n) return std::string(s.substr(0, i));
  return std::string(s);
}

// Bytes outside A to Z stay as they are, so UTF-8 text keeps its length.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string percent_encode(std::string_view s) {
  std::string out;
  // Taken as unsigned, so a byte above 7F formats as two hex digits: "中" becomes %E4%B8%AD.
  for (unsigned char c : s) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

}  // namespace kerno::transcribe::text_units
