/*
 * Answers the commands about the CUDA engine: status, download and cancel. Status combines a
 * search for an installed engine, the configured manifest, the recorded version and the install
 * progress. Download starts nothing in this build, while cancel signals through a shared flag in
 * the installer state.
 */
#include "asr_sidecar/cuda_install/commands.hpp"

#include <cstdlib>

#include "asr_sidecar/bundled/candidates.hpp"
#include "asr_sidecar/cuda_install/paths.hpp"
#include "asr_sidecar/cuda_install/progress.hpp"
#include "utils/text.hpp"

namespace kerno::asr_sidecar::cuda_install::commands {

namespace {
// This build has no runtime installer to fetch and verify the signed manifest.
constexpr const char* kManifestLoaderMissing = "local_runtime_manifest_unavailable";
}  // namespace

std::optional<std::string> configured_manifest_source() {
  return utils::text::trimmed_env("KERNO_LOCAL_RUNTIME_MANIFEST_URL");
}

types::AsrCudaSidecarStatus asr_cuda_sidecar_status(const DbState& state, app::AppHandle& app) {
  types::AsrCudaSidecarStatus status;
  status.cuda_installed = bundled::candidates::app_data_cuda_sidecar_present(state.app_data_root) ||
                          bundled::candidates::resource_cuda_sidecar_present(app);
  status.manifest_configured = configured_manifest_source().has_value();
  // The issue is reported only when a manifest source is set.
  if (status.manifest_configured) status.manifest_issue = kManifestLoaderMissing;
  status.installed_version = paths::read_cuda_installed_version(state.app_data_root);
  status.install = progress::cuda_install_progress(app);
  return status;
}

types::AsrCudaDownloadResult asr_download_cuda_sidecar(const DbState&, app::AppHandle&) {
  return {.started = false, .reason = "platform_unsupported"};
}

std::expected<bool, std::string> asr_cancel_cuda_sidecar_download(app::AppHandle& app) {
  auto state = app.try_state<types::AsrCudaInstallerState>();
  if (!state) return std::unexpected(std::string("asr_cuda_state_missing"));
  // The lock covers both the test and the store, so holders of the same mutex can't swap the flag
  // in between.
  std::lock_guard lock(state->mutex);
  if (!state->cancel) return false;
  // This only requests a stop and doesn't wait for it; false above means there was no flag to set.
  state->cancel->store(true, std::memory_order_seq_cst);
  return true;
}

}  // namespace kerno::asr_sidecar::cuda_install::commands
