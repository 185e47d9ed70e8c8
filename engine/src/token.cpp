/*
 * Hashes both strings with SHA-256 into 32-byte digests, which gives CRYPTO_memcmp the
 * equal-length buffers it needs whatever the sizes of the two tokens; equal digests count as a
 * match.
 */
#include "token.hpp"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>

namespace kerno::engine {

bool token_matches(std::string_view presented, std::string_view expected) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> a{};
  std::array<unsigned char, SHA256_DIGEST_LENGTH> b{};
  SHA256(reinterpret_cast<const unsigned char*>(presented.data()), presented.size(), a.data());
  SHA256(reinterpret_cast<const unsigned char*>(expected.data()), expected.size(), b.data());
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace kerno::engine
