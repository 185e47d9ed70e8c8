#pragma once
// Small text measures shared by the transcription modules: characters of UTF-8 text,
// ASCII lower-casing and percent-encoding of query values.
#include <cstddef>
#include <string>
#include <string_view>

namespace kerno::transcribe::text_units {

// Unicode scalar values; each stray byte counts as one.
std::size_t char_count(std::string_view s);

// The first `n` characters.
std::string first_chars(std::string_view s, std::size_t n);

// ASCII letters lowered, everything else kept.
std::string ascii_lower(std::string_view s);

// Every byte but ASCII letters, digits and "-", ".", "_", "~" as "%XX" (upper-case hex).
std::string percent_encode(std::string_view s);

}  // namespace kerno::transcribe::text_units
