#pragma once
// Minisign signatures of update archives: the public key and signature files (each handed over
// Base64-encoded), and Ed25519 verification of the plain and the pre-hashed (BLAKE2b-512) forms,
// including the signature over the trusted comment.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kerno::maintenance::update::minisign {

inline constexpr std::string_view kSignatureFailed = "The signature verification failed";
inline constexpr std::string_view kDifferentKey = "The signature was created with a different key than the one provided";
inline constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// `encoded` is the Base64 of a public-key file: an untrusted comment line, then the key line.
std::expected<PublicKey, std::string> decode_public_key(std::string_view encoded);

// Verifies `data` against `encoded_signature` (the Base64 of a signature file). The error is one
// of the four texts above.
std::expected<void, std::string> verify(const PublicKey& key, std::string_view data, std::string_view encoded_signature);

// The same over a file's bytes; the pre-hashed form is hashed as the file is read, so a large
// archive is never held in memory whole.
std::expected<void, std::string> verify_file(const PublicKey& key, const std::filesystem::path& file,
                                             std::string_view encoded_signature);

}  // namespace kerno::maintenance::update::minisign
