#pragma once
// Where the runtime manifest comes from and whether that source may be used, and the chain
// that turns the configured source into a trusted manifest.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/runtime/manifest/types.hpp"

namespace kerno::engine::runtime::manifest::source {

inline constexpr const char* kManifestUrlEnv = "KERNO_LOCAL_RUNTIME_MANIFEST_URL";
inline constexpr const char* kAllowInsecureEnv = "KERNO_LOCAL_RUNTIME_ALLOW_INSECURE_MANIFEST";

// The trimmed "KERNO_LOCAL_RUNTIME_MANIFEST_URL", else the build's default source; none
// when both are blank. Read afresh at every call.
std::optional<std::string> configured_manifest_source();

// "https://" passes; anything else only with the insecure switch exactly "1"
// ("local_runtime_manifest_source_rejected" otherwise).
std::expected<void, std::string> validate_manifest_source_policy(std::string_view source);

// True when the source passes only because of the insecure switch; callers log a WARN.
bool admitted_by_insecure_switch(std::string_view source);

struct LoadedRuntimeManifest {
  std::string source;
  types::RuntimeManifest manifest;
  std::string signature_key_id;
};

// Which loading step failed, its code, and the key id once the manifest parsed.
struct LoadFailure {
  enum class Step { Policy, Read, Parse, Signature } step;
  std::string code;
  std::optional<std::string> signature_key_id;
};

// Policy, read, parse and signature check of `source` with the release key given as hex;
// stops at the first failing step.
std::expected<LoadedRuntimeManifest, LoadFailure> load_manifest_steps(const std::string& source,
                                                                       std::string_view release_key_hex);

// The configured source loaded with this build's release key; "local_runtime_manifest_missing"
// without a source.
std::expected<LoadedRuntimeManifest, std::string> load_configured_manifest();

}  // namespace kerno::engine::runtime::manifest::source
