#pragma once
// Hashes, MACs, the random source and signature checks over OpenSSL's libcrypto, which is the
// module kerno-crypto.so (utils/crypto_library.hpp): the first call that needs the library loads it.
// When it cannot be loaded, the functions that return plain values throw std::runtime_error with the
// user's text, and the others fail with that text. The encodings and constant_time_equal are plain
// code and never load it.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace kerno::utils::crypto {

// `n` random bytes from the system's secure generator.
std::string random_bytes(std::size_t n);
std::string to_hex(std::string_view bytes);
std::string base64_encode(std::string_view bytes);
// The 32-byte SHA-256 digest.
std::string sha256(std::string_view bytes);
// The 32-byte HMAC-SHA256 of `message` under `key` (a key over 64 bytes is hashed first).
std::string hmac_sha256(std::string_view key, std::string_view message);
// Compares without an early exit on the first difference.
bool constant_time_equal(std::string_view a, std::string_view b);

// Hexadecimal text (either letter case, even length) to bytes; the error says what is wrong.
std::expected<std::string, std::string> hex_decode(std::string_view text);
// Standard Base64 (RFC 4648 alphabet, "=" padding required): no whitespace, canonical
// padding and zero unused bits; the error says what is wrong.
std::expected<std::string, std::string> base64_decode_strict(std::string_view text);

// Why an Ed25519 check failed: the library refused the public key, or the signature does
// not verify the message under it.
struct Ed25519Fault {
  bool key_rejected = false;
  std::string message;
};
// Ed25519 (RFC 8032, cofactorless, S below the group order) over a 32-byte public key and a
// 64-byte signature.
std::expected<void, Ed25519Fault> ed25519_verify(std::string_view public_key, std::string_view message,
                                                 std::string_view signature);

enum class DigestAlgorithm { sha256, blake2b512 };

// A digest fed in pieces, for content read in chunks.
class Digest {
 public:
  // Fails with the reason when the algorithm cannot be set up.
  static std::expected<Digest, std::string> start(DigestAlgorithm algorithm);
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;
  ~Digest();

  // False when the library refused the bytes.
  bool update(std::string_view bytes);
  // The digest's bytes (32 for SHA-256, 64 for BLAKE2b-512); nothing may be added afterwards.
  std::expected<std::string, std::string> finish();

 private:
  struct State;
  explicit Digest(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace utils::crypto
