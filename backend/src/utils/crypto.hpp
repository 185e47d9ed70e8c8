#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kerno::utils::crypto {

// `n` random bytes from the system's secure generator.
std::string random_bytes(std::size_t n);
std::string to_hex(std::string_view bytes);
std::string base64_encode(std::string_view bytes);
// Standard Base64 with padding; none for any other character, a bad length or bad padding.
std::optional<std::string> base64_decode(std::string_view text);
// The 32-byte SHA-256 digest.
std::string sha256(std::string_view bytes);
// The 32-byte HMAC-SHA256 of `message` under `key` (a key over 64 bytes is hashed first).
std::string hmac_sha256(std::string_view key, std::string_view message);
// Compares without an early exit on the first difference.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace kerno::utils::crypto
