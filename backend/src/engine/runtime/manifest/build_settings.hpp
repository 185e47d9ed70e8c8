#pragma once
// The installer's build settings: the release key runtime manifests are signed with and
// the manifest source used when the environment names none.
#include <string>
#include <string_view>

namespace kerno::engine::runtime::manifest::build_settings {

// The key id manifests signed with the release key carry.
inline constexpr std::string_view kReleaseKeyId = "kerno-runtime-release-v1";
// A development key id; always refused, whatever key stands behind it.
inline constexpr std::string_view kFixtureKeyId = "kerno-runtime-fixture-v1";

// The Ed25519 release public key as 64 hexadecimal digits.
std::string_view release_public_key_hex();

// Test seam (test builds only): a hex public key that replaces the release key, so that tests
// (and the front end's browser tests) can sign manifests with a throw-away key.
inline constexpr const char* kTestPublicKeyEnv = "KERNO_TEST_LOCAL_RUNTIME_PUBKEY";

// The key manifests are checked with: in a test build the test seam's key when it is set
// (trimmed, not blank), else the release key.
std::string trusted_manifest_key_hex();

// The default manifest source; empty when the build names none.
std::string_view default_manifest_source();

}  // namespace kerno::engine::runtime::manifest::build_settings
