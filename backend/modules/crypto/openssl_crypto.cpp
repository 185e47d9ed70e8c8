// The crypto module (kerno-crypto.so): hashes, MACs, the random source and Ed25519 over OpenSSL's
// libcrypto.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

#include "utils/crypto_library.hpp"

namespace kerno::utils::crypto::library {

namespace {

// Returns n raw bytes, or throws: RAND_bytes signals failure with 0 or -1, so any result but 1
// discards the zero-filled string before a caller can take it for random data.
std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("secure random generator unavailable");
  return out;
}

// Gives the 32 raw digest bytes, not hex. The string is sized beforehand because EVP_Digest writes
// through a bare pointer and knows nothing of its capacity.
std::string sha256(std::string_view bytes) {
  std::string out(32, '\0');
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(out.data()), &n, EVP_sha256(),
                 nullptr) != 1)
    throw std::runtime_error("SHA-256 unavailable");
  return out;
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
  std::string out(32, '\0');
  unsigned int n = 0;
  // An empty view may carry a null data pointer, so a non-null one is passed in its place; the
  // length is still 0.
  if (HMAC(EVP_sha256(), key.empty() ? "" : key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(),
           reinterpret_cast<unsigned char*>(out.data()), &n) == nullptr)
    throw std::runtime_error("HMAC-SHA256 unavailable");
  return out;
}

std::string openssl_error_text(std::string_view fallback) {
  // Takes the oldest entry of this thread's error queue; the clear drops the rest, so a later
  // failure cannot report a leftover message.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  char buffer[256];
  ERR_error_string_n(code, buffer, sizeof buffer);
  return buffer;
}

// A fault holding true comes from preparing the key or the context, one holding false from the
// verification step.
std::expected<void, Ed25519Fault> ed25519_verify(std::string_view public_key, std::string_view message,
                                                 std::string_view signature) {
  using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
  Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                      reinterpret_cast<const unsigned char*>(public_key.data()), public_key.size()),
          &EVP_PKEY_free);
  if (!key) return std::unexpected(Ed25519Fault{true, openssl_error_text("public key rejected")});
  using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
  Context ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest argument is null because Ed25519 does its own hashing, which is also why the whole
  // message goes into one EVP_DigestVerify call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return std::unexpected(Ed25519Fault{true, openssl_error_text("public key rejected")});
  int verified = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                  signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size());
  // A mismatch yields 0 and other errors may yield a negative value; both become the false fault.
  if (verified != 1) return std::unexpected(Ed25519Fault{false, openssl_error_text("signature does not verify")});
  return {};
}

struct ContextFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// Call update as often as needed, then finish once: finalising ends the context and nothing here
// initialises it again.
class EvpHasher final : public Hasher {
 public:
  explicit EvpHasher(Context ctx) : ctx_(std::move(ctx)) {}
  bool update(std::string_view bytes) override { return EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) == 1; }
  std::expected<std::string, std::string> finish() override {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), digest, &length) != 1)
      return std::unexpected(openssl_error_text("the digest could not be finished"));
    // Cuts the 64-byte buffer to the real digest: 32 bytes for SHA-256, 64 for BLAKE2b-512.
    return std::string(reinterpret_cast<const char*>(digest), length);
  }

 private:
  Context ctx_;
};

std::expected<std::unique_ptr<Hasher>, std::string> start_digest(DigestAlgorithm algorithm) {
  // Whatever is not sha256 selects BLAKE2b-512, so a new algorithm needs its own branch here.
  const bool sha = algorithm == DigestAlgorithm::sha256;
  Context ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), sha ? EVP_sha256() : EVP_blake2b512(), nullptr) != 1)
    return std::unexpected(std::string(sha ? "SHA-256 unavailable" : "BLAKE2b-512 unavailable"));
  return std::make_unique<EvpHasher>(std::move(ctx));
}

// Filled by position, so the order must match the fields of Api.
const Api kTable{random_bytes, sha256, hmac_sha256, ed25519_verify, start_digest};

}  // namespace

}  // namespace kerno::utils::crypto::library

extern "C" const kerno::utils::crypto::library::Api* kerno_crypto_api() { return &kerno::utils::crypto::library::kTable; }

extern "C" const char* kerno_crypto_build() {
  static const std::string build(kerno::utils::crypto::library::kNames.build);
  return build.c_str();
}
