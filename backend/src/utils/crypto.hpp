#pragma once
#include <string>
#include <string_view>

namespace kerno::utils::crypto {

// `n` random bytes from the system's secure generator.
std::string random_bytes(std::size_t n);
std::string to_hex(std::string_view bytes);
std::string base64_encode(std::string_view bytes);
// Compares without an early exit on the first difference.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace kerno::utils::crypto
