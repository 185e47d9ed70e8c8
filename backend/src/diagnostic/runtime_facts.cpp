/*
 * Gathers plain values for a diagnostic report from the configured manifest source and the
 * installer's shared progress.
 */
#include "diagnostic/runtime_facts.hpp"

#include <mutex>

#include "asr_sidecar/cuda_install/commands.hpp"
#include "local_runtime/installer/types.hpp"

namespace kerno::diagnostic::runtime_facts {

ManifestProbe diagnose_configured_manifest() {
  ManifestProbe probe;
  probe.source = asr_sidecar::cuda_install::commands::configured_manifest_source();
  if (!probe.source) {
    probe.status = "missing";
    return probe;
  }
  probe.status = "unavailable";
  probe.issue = "local_runtime_manifest_unavailable";
  return probe;
}

InstalledRuntimeInfo inspect_installed_runtime(const std::filesystem::path&) { return {}; }

InstallProgressFacts install_progress(app::AppHandle& app) {
  InstallProgressFacts facts;
  auto state = app.try_state<local_runtime::installer::types::LocalRuntimeInstallerState>();
  // Without registered installer state the facts keep their default values, which is not treated
  // as an error.
  if (!state) return facts;
  // One lock covers all three copies, so phase, version and error belong to the same moment.
  std::lock_guard lock(state->mutex);
  facts.phase = state->progress.phase;
  facts.version = state->progress.version;
  facts.error = state->progress.error;
  return facts;
}

}  // namespace kerno::diagnostic::runtime_facts
