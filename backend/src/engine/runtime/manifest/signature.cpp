/*
 * Decides whether a signature block vouches for the payload bytes. The checks go from the block's
 * labels to the key and then to the signature text, each with its own failure code, and the
 * Ed25519 verification runs last, on inputs already known to have the right length. The variant
 * without a key argument fetches the trusted key and delegates.
 */
#include "engine/runtime/manifest/signature.hpp"

#include <fmt/format.h>

#include "engine/runtime/manifest/build_settings.hpp"
#include "utils/crypto.hpp"

namespace kerno::engine::runtime::manifest::signature {

namespace {
constexpr std::size_t kPublicKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;
}  // namespace

std::expected<void, std::string> verify_manifest_signature(const types::ManifestSignature& signature,
                                                           std::string_view payload_bytes) {
  return verify_manifest_signature_with_key(build_settings::trusted_manifest_key_hex(), signature, payload_bytes);
}

std::expected<void, std::string> verify_manifest_signature_with_key(std::string_view release_key_hex,
                                                                    const types::ManifestSignature& signature,
                                                                    std::string_view payload_bytes) {
  // The match is exact, so "Ed25519" is refused too.
  if (signature.algorithm != "ed25519")
    return std::unexpected(std::string("local_runtime_manifest_signature_algorithm_unsupported"));
  // The id is only compared and does not choose a key: verification uses the key the caller
  // passed.
  if (signature.key_id != build_settings::kReleaseKeyId) {
    if (signature.key_id == build_settings::kFixtureKeyId)
      return std::unexpected(std::string("local_runtime_manifest_fixture_key_not_allowed"));
    return std::unexpected(std::string("local_runtime_manifest_key_unknown"));
  }
  auto key = utils::crypto::hex_decode(release_key_hex);
  if (!key) return std::unexpected(fmt::format("local_runtime_manifest_key_decode_failed:{}", key.error()));
  if (key->size() != kPublicKeyBytes) return std::unexpected(std::string("local_runtime_manifest_key_length_invalid"));
  auto decoded = utils::crypto::base64_decode_strict(signature.signature);
  if (!decoded)
    return std::unexpected(fmt::format("local_runtime_manifest_signature_decode_failed:{}", decoded.error()));
  // 64 bytes take 88 Base64 characters, the last two being padding.
  if (decoded->size() != kSignatureBytes)
    return std::unexpected(fmt::format("local_runtime_manifest_signature_invalid:signature must be {} bytes, got {}",
                                       kSignatureBytes, decoded->size()));
  auto verified = utils::crypto::ed25519_verify(*key, payload_bytes, *decoded);
  // A key the verifier rejects is told apart from a signature that does not match, so a bad build
  // setting is not reported as a bad manifest.
  if (!verified && verified.error().key_rejected)
    return std::unexpected(fmt::format("local_runtime_manifest_key_invalid:{}", verified.error().message));
  if (!verified) return std::unexpected(std::string("local_runtime_manifest_signature_mismatch"));
  return {};
}

}  // namespace kerno::engine::runtime::manifest::signature
