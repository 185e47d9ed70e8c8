/*
 * Works out where the manifest is read from and takes it through policy, reading, parsing and
 * signature check. load_manifest_steps does the work and tells which step failed;
 * load_configured_manifest adds the configured source and the trusted key, and keeps only the
 * failure code.
 */
#include "engine/runtime/manifest/source.hpp"

#include <cstdlib>

#include "engine/runtime/install_support/download.hpp"
#include "engine/runtime/manifest/build_settings.hpp"
#include "engine/runtime/manifest/parse.hpp"
#include "engine/runtime/manifest/signature.hpp"
#include "utils/text.hpp"

namespace kerno::engine::runtime::manifest::source {

namespace {

bool insecure_switch_on() {
  const char* value = std::getenv(kAllowInsecureEnv);
  // getenv gives null for an unset variable, which must be ruled out before a view is built from
  // it.
  return value && std::string_view(value) == "1";
}

}  // namespace

std::optional<std::string> configured_manifest_source() {
  if (auto from_env = utils::text::trimmed_env(kManifestUrlEnv)) {
    if (utils::text::to_valid_utf8(*from_env) != *from_env) return std::nullopt;  // not Unicode: unset
    return from_env;
  }
  std::string built_in = utils::text::trim(build_settings::default_manifest_source());
  if (built_in.empty()) return std::nullopt;
  return built_in;
}

std::expected<void, std::string> validate_manifest_source_policy(std::string_view source) {
  if (source.starts_with("https://") || insecure_switch_on()) return {};
  return std::unexpected(std::string("local_runtime_manifest_source_rejected"));
}

// An https source gives false even while the switch is on, since it would have passed anyway.
bool admitted_by_insecure_switch(std::string_view source) {
  return !source.starts_with("https://") && insecure_switch_on();
}

std::expected<LoadedRuntimeManifest, LoadFailure> load_manifest_steps(const std::string& source,
                                                                       std::string_view release_key_hex) {
  using Step = LoadFailure::Step;
  // Comes before the read, so a rejected source is never opened.
  if (auto allowed = validate_manifest_source_policy(source); !allowed)
    return std::unexpected(LoadFailure{Step::Policy, allowed.error(), std::nullopt});
  auto text = install_support::download::read_text_source(source);
  if (!text) return std::unexpected(LoadFailure{Step::Read, std::move(text.error()), std::nullopt});
  auto parsed = parse::parse_signed_manifest(*text);
  if (!parsed) return std::unexpected(LoadFailure{Step::Parse, std::move(parsed.error()), std::nullopt});
  // Parsing has to come first because it yields both the signature block and the bytes it covers.
  // Until this check passes the manifest is unverified and must not leave the function; the
  // failure carries only the key id it claims.
  if (auto ok = signature::verify_manifest_signature_with_key(release_key_hex, parsed->signature,
                                                              parsed->payload_bytes);
      !ok)
    return std::unexpected(LoadFailure{Step::Signature, std::move(ok.error()), parsed->signature.key_id});
  return LoadedRuntimeManifest{.source = source,
                               .manifest = std::move(parsed->manifest),
                               .signature_key_id = std::move(parsed->signature.key_id)};
}

std::expected<LoadedRuntimeManifest, std::string> load_configured_manifest() {
  auto source = configured_manifest_source();
  if (!source) return std::unexpected(std::string("local_runtime_manifest_missing"));
  auto loaded = load_manifest_steps(*source, build_settings::trusted_manifest_key_hex());
  if (!loaded) return std::unexpected(std::move(loaded.error().code));
  return std::move(*loaded);
}

}  // namespace kerno::engine::runtime::manifest::source
