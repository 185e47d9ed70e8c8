#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kerno::utils::text {

// Trims ASCII and Unicode white space at both ends, or at one.
std::string trim(std::string_view s);
std::string trim_start(std::string_view s);
std::string trim_end(std::string_view s);

// Replaces every CR and LF by one space.
std::string flatten_line_breaks(std::string_view s);

// Replaces invalid UTF-8 sequences by U+FFFD.
std::string to_valid_utf8(std::string_view s);

// The environment variable's value, trimmed; none when it is unset or blank.
std::optional<std::string> trimmed_env(const char* name);

// Unicode scalar values: the bytes that start a sequence (a stray continuation byte counts for nothing).
std::size_t char_count(std::string_view s);

// The scalar value that starts at byte `i` and its length in bytes; an invalid byte reads
// as U+FFFD of length 1.
std::pair<char32_t, std::size_t> char_at(std::string_view s, std::size_t i);

// Unicode White_Space (the characters `trim` removes).
bool is_white_space(char32_t c);

// Letters of any script (CJK ideographs included) and numeric characters.
bool is_alphanumeric(char32_t c);

// Every occurrence of `from` (non-empty), left to right without overlaps, replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// The first `n` characters.
std::string first_chars(std::string_view s, std::size_t n);

// The scalar values of `s` (an invalid byte reads as U+FFFD), and back to UTF-8.
std::u32string to_chars(std::string_view s);
void append_char(std::string& out, char32_t c);
std::string from_chars(std::u32string_view chars);

// ASCII letters lowered, everything else kept.
std::string ascii_lower(std::string_view s);

// The full Unicode lower-case mapping (invalid UTF-8 sequences become U+FFFD first).
std::string unicode_lower(std::string_view s);

// Every byte but ASCII letters, digits and "-", ".", "_", "~" as "%XX" (upper-case hex).
std::string percent_encode(std::string_view s);

// A path as UTF-8 text, invalid bytes replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Local time as RFC 3339 with a numeric offset (never "Z"); fractional seconds shown
// only as far as they are non-zero (none, 3, 6 or 9 digits).
std::string local_rfc3339(std::chrono::system_clock::time_point when);

std::string local_rfc3339_now();

}  // namespace utils::text
