#pragma once
#include <string>
#include <string_view>

namespace kerno::utils::text {

// Trims ASCII and Unicode white space at both ends.
std::string trim(std::string_view s);

// Replaces every CR and LF by one space.
std::string flatten_line_breaks(std::string_view s);

// Replaces invalid UTF-8 sequences by U+FFFD.
std::string to_valid_utf8(std::string_view s);

}  // namespace kerno::utils::text
