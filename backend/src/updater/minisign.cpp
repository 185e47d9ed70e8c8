/*
 * Decodes a minisign public key and checks a block of data against a minisign signature. Both
 * inputs are base64 text around a small text file whose second line is base64 again, holding
 * algorithm, key id and payload. The key has to be decoded first; verification then checks the
 * layout, the algorithm, the key id, the signature over the data and last the one over the trusted
 * comment. The first check that fails ends the call with a fixed error text.
 */
#include "updater/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "utils/crypto.hpp"

namespace kerno::updater::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// The lines of a decoded file, without line ends ("\n" or "\r\n"); a final empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    // Without a line feed, substr has already taken the rest of the text, so this was the last
    // line.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The outer base64 may be wrapped, and the strict decoder refuses white space, so line breaks and
// spaces are dropped first. A tab stays in and makes the decoding fail.
std::optional<std::string> decoded_file(std::string_view encoded) {
  std::string compact;
  for (char c : encoded)
    if (c != '\n' && c != '\r' && c != ' ') compact.push_back(c);
  auto decoded = utils::crypto::base64_decode_strict(compact);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// The reason for a refusal is lost here: an unavailable crypto library gives false just like a
// wrong signature.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::string_view message, std::string_view signature) {
  std::string_view raw_key(reinterpret_cast<const char*>(key.data()), key.size());
  return utils::crypto::ed25519_verify(raw_key, message, signature).has_value();
}

std::optional<std::string> blake2b512(std::string_view data) {
  std::string out(64, '\0');
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &n, EVP_blake2b512(),
                 nullptr) != 1 || n != 64)
    return std::nullopt;
  return out;
}

}  // namespace

std::expected<PublicKey, std::string> decode_public_key(std::string_view encoded) {
  auto file = decoded_file(encoded);
  if (!file) return fail(kInvalidEncoding);
  // The lines are views into the decoded file, which must outlive them.
  auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return fail(kInvalidEncoding);
  auto raw = utils::crypto::base64_decode_strict(lines[1]);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key.
  if (!raw || raw->size() != 42) return fail(kInvalidEncoding);
  if (raw->substr(0, 2) != "Ed") return fail(kUnexpectedAlgorithm);
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<void, std::string> verify(const PublicKey& key, std::string_view data, std::string_view encoded_signature) {
  auto file = decoded_file(encoded_signature);
  if (!file) return fail(kInvalidEncoding);
  auto lines = lines_of(*file);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail(kInvalidEncoding);
  auto raw = utils::crypto::base64_decode_strict(lines[1]);
  auto global = utils::crypto::base64_decode_strict(lines[3]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the global signature is 64 bytes
  // alone.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) return fail(kInvalidEncoding);
  std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return fail(kUnexpectedAlgorithm);
  // The cast matters where char is signed: byte 0xFF would compare as -1 and never equal 255.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), raw->begin() + 2,
                  [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
    return fail(kDifferentKey);
  std::string_view signature = std::string_view(*raw).substr(10, 64);

  std::optional<std::string> prehashed;
  // "Ed" signs the data itself, "ED" its 64-byte BLAKE2b hash.
  if (algorithm == "ED") {
    prehashed = blake2b512(data);
    if (!prehashed) return fail(kSignatureFailed);
  }
  if (!ed25519_verify(key.key, prehashed ? std::string_view(*prehashed) : data, signature)) return fail(kSignatureFailed);
  // The trusted comment is signed together with the signature.
  std::string trusted = std::string(signature) + std::string(lines[2].substr(kTrusted.size()));
  // An edited trusted comment fails here even though the data matched its own signature.
  if (!ed25519_verify(key.key, trusted, *global)) return fail(kSignatureFailed);
  return {};
}

}  // namespace kerno::updater::minisign
