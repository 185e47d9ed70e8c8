/*
 * Runs the manifest loading chain and turns its outcome into a filled-in probe instead of an
 * error. Fields are set as the steps succeed, so a failing probe keeps what was learned before the
 * failure: the source, then the key id, then the version and size.
 */
#include "engine/runtime/manifest/diagnose.hpp"

#include "engine/runtime/errors.hpp"
#include "engine/runtime/manifest/build_settings.hpp"
#include "engine/runtime/manifest/components.hpp"
#include "engine/runtime/manifest/source.hpp"
#include "engine/runtime/manifest/version.hpp"

namespace kerno::engine::runtime::manifest::diagnose {

namespace {

ManifestProbe failed(ManifestProbe probe, std::string status, std::optional<std::string> issue) {
  probe.status = std::move(status);
  probe.issue = std::move(issue);
  return probe;
}

}  // namespace

ManifestProbe diagnose_manifest_source(const std::optional<std::string>& source, std::string_view release_key_hex) {
  ManifestProbe probe;
  if (!source) {
    // The status keeps its initial "missing"; only the sentence has to be added.
    probe.issue = errors::manifest_blocking_issue("local_runtime_manifest_missing");
    return probe;
  }
  probe.source = source;
  auto loaded = source::load_manifest_steps(*source, release_key_hex);
  if (!loaded) {
    using Step = source::LoadFailure::Step;
    const auto& failure = loaded.error();
    // Present only after a signature failure; it is then the id the manifest claims, not a
    // verified one.
    probe.signature_key_id = failure.signature_key_id;
    const char* status = failure.step == Step::Policy      ? "source_rejected"
                         : failure.step == Step::Signature ? "signature_invalid"
                                                           : "error";
    return failed(std::move(probe), status, errors::manifest_blocking_issue(failure.code));
  }
  probe.signature_key_id = loaded->signature_key_id;

  const std::string platform = components::current_platform_key();
  auto component = components::select_asr_sidecar_component(loaded->manifest, platform);
  // The GPU build is looked up only when there is no engine build, so version and size describe
  // whichever was found.
  if (!component) component = components::select_asr_sidecar_cuda_component(loaded->manifest, platform);
  if (!component) return failed(std::move(probe), "error", std::string(kNoComponentIssue));
  probe.available_version = component->version;
  probe.available_size = component->artifact.size_bytes;
  // No minimum means no requirement. A minimum that does not parse also ends as "incompatible",
  // because the comparison then returns false.
  if (component->min_shell_version &&
      !version::is_shell_version_compatible(version::kShellVersion, *component->min_shell_version))
    return failed(std::move(probe), "incompatible", std::string(kIncompatibleIssue));
  probe.status = "ok";
  return probe;
}

ManifestProbe diagnose_configured_manifest() {
  return diagnose_manifest_source(source::configured_manifest_source(), build_settings::trusted_manifest_key_hex());
}

}  // namespace kerno::engine::runtime::manifest::diagnose
