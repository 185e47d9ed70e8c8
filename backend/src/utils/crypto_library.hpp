#pragma once
// OpenSSL's libcrypto is the module kerno-crypto.so beside the program, loaded by the first hash,
// MAC, random draw or signature check, so that a start that needs none of them never maps the
// library. Both sides include this header; the pure encodings stay in the core (utils/crypto.cpp).
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "utils/crypto.hpp"
#include "utils/module_table.hpp"

namespace kerno::utils::crypto::library {

// One digest in progress (see crypto::Digest).
class Hasher {
 public:
  virtual ~Hasher();
  virtual bool update(std::string_view bytes) = 0;
  virtual std::expected<std::string, std::string> finish() = 0;
};

// Each entry behaves as the crypto:: function of the same name.
struct Api {
  std::string (*random_bytes)(std::size_t n);
  std::string (*sha256)(std::string_view bytes);
  std::string (*hmac_sha256)(std::string_view key, std::string_view message);
  std::expected<void, Ed25519Fault> (*ed25519_verify)(std::string_view public_key, std::string_view message,
                                                       std::string_view signature);
  std::expected<std::unique_ptr<Hasher>, std::string> (*start_digest)(DigestAlgorithm algorithm);
};

// The build number rises when the table, Hasher or the types they pass change.
inline constexpr utils::module_table::Names kNames{"kerno-crypto.so", "kerno_crypto_api", "kerno_crypto_build",
                                                  KERNO_VERSION "+crypto-2"};

}  // namespace kerno::utils::crypto::library
