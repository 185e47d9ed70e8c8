#pragma once
// The signature check of a parsed runtime manifest against the release key.
#include <expected>
#include <string>
#include <string_view>

#include "engine/runtime/manifest/types.hpp"

namespace kerno::engine::runtime::manifest::signature {

// Checks `signature` over the payload bytes with the release key of this build. Failure
// codes: "local_runtime_manifest_signature_algorithm_unsupported",
// "local_runtime_manifest_fixture_key_not_allowed", "local_runtime_manifest_key_unknown",
// "local_runtime_manifest_key_decode_failed:{}", "local_runtime_manifest_key_length_invalid",
// "local_runtime_manifest_key_invalid:{}", "local_runtime_manifest_signature_decode_failed:{}",
// "local_runtime_manifest_signature_invalid:{}", "local_runtime_manifest_signature_mismatch".
std::expected<void, std::string> verify_manifest_signature(const types::ManifestSignature& signature,
                                                           std::string_view payload_bytes);

// The same check with the release key given as hexadecimal text.
std::expected<void, std::string> verify_manifest_signature_with_key(std::string_view release_key_hex,
                                                                    const types::ManifestSignature& signature,
                                                                    std::string_view payload_bytes);

}  // namespace kerno::engine::runtime::manifest::signature
