/*
 * Reads and replaces the install progress under the installer state's mutex, so a reader gets one
 * whole update and never a mix of two.
 */
#include "engine/cuda_install/progress.hpp"

namespace kerno::engine::cuda_install::progress {

types::AsrCudaInstallProgress cuda_install_progress(base::AppHandle& app) {
  auto state = app.try_state<types::AsrCudaInstallerState>();
  if (!state) return {};
  std::lock_guard lock(state->mutex);
  // The returned copy is made before the lock is released.
  return state->progress;
}

void update_cuda_progress(base::AppHandle& app, std::string phase, std::string message,
                          std::optional<std::uint64_t> downloaded_bytes, std::optional<std::uint64_t> total_bytes,
                          std::optional<std::string> version, std::optional<std::string> error) {
  auto state = app.try_state<types::AsrCudaInstallerState>();
  if (!state) return;
  std::lock_guard lock(state->mutex);
  // Fields are not merged: passing no value for the error, version or byte counts clears what an
  // earlier update set.
  state->progress = {.phase = std::move(phase),
                     .message = std::move(message),
                     .downloaded_bytes = downloaded_bytes,
                     .total_bytes = total_bytes,
                     .version = std::move(version),
                     .error = std::move(error)};
}

}  // namespace kerno::engine::cuda_install::progress
