#include "maintenance/diagnostics/runtime_facts.hpp"

#include "engine/runtime/installer/progress.hpp"
#include "engine/runtime/integrity/inspect.hpp"
#include "engine/runtime/manifest/diagnose.hpp"

namespace kerno::maintenance::diagnostics::runtime_facts {

ManifestProbe diagnose_configured_manifest() {
  auto probe = engine::runtime::manifest::diagnose::diagnose_configured_manifest();
  return ManifestProbe{.status = probe.status,
                       .source = probe.source,
                       .issue = probe.issue,
                       .signing_key_id = probe.signature_key_id,
                       .available_version = probe.available_version};
}

InstalledRuntimeInfo inspect_installed_runtime(const std::filesystem::path& app_data_root) {
  auto info = engine::runtime::integrity::inspect::inspect_installed_runtime(app_data_root);
  return InstalledRuntimeInfo{.status = info.status,
                              .version = info.version,
                              .previous_version = info.previous_version,
                              .last_verify_error = info.last_verify_error,
                              .last_install_phase = info.last_install_phase};
}

InstallProgressFacts install_progress(base::AppHandle& app) {
  auto progress = engine::runtime::installer::progress::install_progress(app);
  return InstallProgressFacts{.phase = progress.phase, .version = progress.version, .error = progress.error};
}

}  // namespace kerno::maintenance::diagnostics::runtime_facts
