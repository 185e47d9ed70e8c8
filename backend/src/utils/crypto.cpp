/*
 * Offers random bytes, hashes, signature checks and text encodings to the rest of the program.
 * Hex, base64 and the constant-time comparison are computed here, while the other operations go
 * through a table of functions from the crypto library. When that table is unavailable, the
 * functions returning plain strings throw, whereas the signature check and the start of a digest
 * return an error value. A streaming digest is started, fed and finished through one hasher object
 * that it owns.
 */
#include "utils/crypto.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <stdexcept>

#include "utils/crypto_library.hpp"

// Defined only where the library's code is linked into the binary itself (tests, benchmarks).
extern "C" const kerno::utils::crypto::library::Api* kerno_crypto_api() __attribute__((weak));

namespace kerno::utils::crypto {

namespace {

// kerno_crypto_api is a weak symbol, so its address is null in a binary that does not define it;
// the loader receives that address together with the function names.
const module_table::Table<library::Api>& library_table() {
  return module_table::load_once<library::Api>(kerno_crypto_api, library::kNames);
}

// The module's functions, or a throw with the user's text when it cannot be used.
const library::Api& library_api() {
  const auto& table = library_table();
  if (!table.api) throw std::runtime_error(table.unavailable_text);
  return *table.api;
}

}  // namespace

library::Hasher::~Hasher() = default;

std::string random_bytes(std::size_t n) { return library_api().random_bytes(n); }

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // As a signed char, a byte from 0x80 up would give a negative index into the digits.
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The length is rounded up to whole groups: 4 bytes make 2 groups and so 8 characters.
  out.reserve(4 * ((bytes.size() + 2) / 3));
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Up to three bytes fill 24 bits from the top and are read back six bits at a time. The single
    // byte "M" (0x4D) gives the values 19 and 16, so the result is "TQ==".
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    out += left > 2 ? kAlphabet[group & 0x3F] : '=';
  }
  return out;
}

std::string sha256(std::string_view bytes) { return library_api().sha256(bytes); }

std::string hmac_sha256(std::string_view key, std::string_view message) {
  return library_api().hmac_sha256(key, message);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Only a difference in length ends the comparison early.
  if (a.size() != b.size()) return false;
  // Every byte is read whatever the first difference; volatile keeps the loop whole.
  volatile unsigned char diff = 0;
  // A differing bit sets a bit in diff that no later byte can clear.
  for (std::size_t i = 0; i < a.size(); ++i) diff = diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  return diff == 0;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Accepts both letter cases and reports the first bad character by its index. Empty text gives an
// empty result.
std::expected<std::string, std::string> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::unexpected(fmt::format("odd length {}", text.size()));
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_value(text[i]);
    int lo = hex_value(text[i + 1]);
    if (hi < 0) return std::unexpected(fmt::format("invalid character at index {}", i));
    if (lo < 0) return std::unexpected(fmt::format("invalid character at index {}", i + 1));
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

// Takes only padded text whose length is a multiple of four. White space is refused, and so is "="
// anywhere but in the last two places, since it has no base64 value. Empty text decodes to an
// empty string.
std::expected<std::string, std::string> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::unexpected(fmt::format("invalid length {}", text.size()));
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    int v = base64_value(text[i]);
    if (v < 0) return std::unexpected(fmt::format("invalid byte {} at offset {}", static_cast<int>(static_cast<unsigned char>(text[i])), i));
    // Old bits fall off the top of the 32, which does no harm because at most the lowest 12 are
    // still needed.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  // Bits left over after the last byte must be zero. "TQ==" leaves 0000 and passes, "TR==" leaves
  // 0001 and is refused, so no two texts decode to the same bytes.
  if (held > 0 && (bits & ((1u << held) - 1)) != 0) return std::unexpected(std::string("invalid last symbol"));
  return out;
}

// Success is an empty value; a failure carries a flag that tells a refused key from other faults,
// and a text.
std::expected<void, Ed25519Fault> ed25519_verify(std::string_view public_key, std::string_view message,
                                                 std::string_view signature) {
  const auto& table = library_table();
  // Without the library no key can be used: said as a refused key, with the user's text.
  if (!table.api) return std::unexpected(Ed25519Fault{true, table.unavailable_text});
  return table.api->ed25519_verify(public_key, message, signature);
}

// Keeps the library's hasher type out of the digest's own members. A digest that was moved from
// has no state, so it must not be updated or finished.
struct Digest::State {
  std::unique_ptr<library::Hasher> hasher;
};

Digest::Digest(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defined here because unique_ptr can delete State only where
// that type is complete.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

// The one place that creates a digest, so one obtained from here holds a working hasher; a missing
// library or a refused algorithm is returned as text.
std::expected<Digest, std::string> Digest::start(DigestAlgorithm algorithm) {
  const auto& table = library_table();
  if (!table.api) return std::unexpected(table.unavailable_text);
  auto hasher = table.api->start_digest(algorithm);
  if (!hasher) return std::unexpected(std::move(hasher.error()));
  return Digest(std::make_unique<State>(State{std::move(*hasher)}));
}

bool Digest::update(std::string_view bytes) { return state_->hasher->update(bytes); }

std::expected<std::string, std::string> Digest::finish() { return state_->hasher->finish(); }

}  // namespace utils::crypto
