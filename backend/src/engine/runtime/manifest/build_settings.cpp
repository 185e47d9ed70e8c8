/*
 * Supplies the trusted key and the fallback manifest source for manifest loading; a definition
 * given on the compiler command line takes precedence, because the guards define the defaults only
 * when none exists.
 */
#include "engine/runtime/manifest/build_settings.hpp"

#include "utils/test_seams.hpp"
#include "utils/text.hpp"

#ifndef KERNO_LOCAL_RUNTIME_RELEASE_PUBKEY
#define KERNO_LOCAL_RUNTIME_RELEASE_PUBKEY "1a2155a9bdd6ddbf2d925d273a9fb319e718d1bbc669a3795e6b818ca8af0636"
#endif
#ifndef KERNO_LOCAL_RUNTIME_MANIFEST_URL
#define KERNO_LOCAL_RUNTIME_MANIFEST_URL ""
#endif

namespace kerno::engine::runtime::manifest::build_settings {

std::string_view release_public_key_hex() { return KERNO_LOCAL_RUNTIME_RELEASE_PUBKEY; }

// Returns an owned string because the override is trimmed into a local, which a view could not
// outlive.
std::string trusted_manifest_key_hex() {
  if (const char* test_key = utils::test_seams::env(kTestPublicKeyEnv)) {
    std::string key = utils::text::trim(test_key);
    if (!key.empty()) return key;
  }
  return std::string(release_public_key_hex());
}

std::string_view default_manifest_source() { return KERNO_LOCAL_RUNTIME_MANIFEST_URL; }

}  // namespace kerno::engine::runtime::manifest::build_settings
