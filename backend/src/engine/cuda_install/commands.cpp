/*
 * Answers the CUDA commands from disk, the runtime manifest and the shared installer state. The
 * status gathers independent facts, so an engine may be present while the manifest has an issue.
 * Download returns a fixed refusal, and cancel only touches the flag held in the installer state.
 */
#include "engine/cuda_install/commands.hpp"

#include <fmt/format.h>

#include "engine/bundled/candidates.hpp"
#include "engine/cuda_install/paths.hpp"
#include "engine/cuda_install/progress.hpp"
#include "engine/runtime/manifest/components.hpp"
#include "engine/runtime/manifest/source.hpp"
#include "engine/runtime/manifest/version.hpp"

namespace kerno::engine::cuda_install::commands {

namespace {

namespace manifest = runtime::manifest;

// Why the configured manifest offers no usable CUDA component; none when it does.
std::optional<std::string> cuda_manifest_issue() {
  // The checks run in order and the first failure is the answer: loading, then a component for
  // this platform, then its minimum shell version; a component without one skips the version
  // check.
  auto loaded = manifest::source::load_configured_manifest();
  if (!loaded) return loaded.error();
  const std::string platform = manifest::components::current_platform_key();
  auto component = manifest::components::select_asr_sidecar_cuda_component(loaded->manifest, platform);
  if (!component) return fmt::format("asr_cuda_component_missing:{}", platform);
  if (component->min_shell_version &&
      !manifest::version::is_shell_version_compatible(manifest::version::kShellVersion, *component->min_shell_version))
    return fmt::format("asr_cuda_shell_version_incompatible:{}:{}", manifest::version::kShellVersion,
                       *component->min_shell_version);
  return std::nullopt;
}

}  // namespace

types::AsrCudaSidecarStatus asr_cuda_sidecar_status(const DbState& state, base::AppHandle& app) {
  types::AsrCudaSidecarStatus status;
  status.cuda_installed = bundled::candidates::app_data_cuda_sidecar_present(state.app_data_root) ||
                          bundled::candidates::resource_cuda_sidecar_present(app);
  status.manifest_configured = manifest::source::configured_manifest_source().has_value();
  if (status.manifest_configured) status.manifest_issue = cuda_manifest_issue();
  // Read from the data root only, so an engine found just in the resources can show as installed
  // without a version.
  status.installed_version = paths::read_cuda_installed_version(state.app_data_root);
  status.install = progress::cuda_install_progress(app);
  return status;
}

types::AsrCudaDownloadResult asr_download_cuda_sidecar(const DbState&, base::AppHandle&) {
  return {.started = false, .reason = "platform_unsupported"};
}

std::expected<bool, std::string> asr_cancel_cuda_sidecar_download(base::AppHandle& app) {
  auto state = app.try_state<types::AsrCudaInstallerState>();
  if (!state) return std::unexpected(std::string("asr_cuda_state_missing"));
  std::lock_guard lock(state->mutex);
  // False means no flag is held; true means the flag was raised, not that any work has stopped.
  if (!state->cancel) return false;
  state->cancel->store(true, std::memory_order_seq_cst);
  return true;
}

}  // namespace kerno::engine::cuda_install::commands
