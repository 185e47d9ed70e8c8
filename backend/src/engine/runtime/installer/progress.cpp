/*
 * Guards the installer's progress record and cancel flag with the one mutex of the state
 * registered on the app handle. A job enters through begin_job, reports through update_progress
 * and ends with the first phase that is not busy, which also frees the slot for the next job.
 * While a CUDA install is active, update_progress writes to that installer's record and leaves
 * this one untouched.
 */
#include "engine/runtime/installer/progress.hpp"

#include <array>
#include <utility>

#include "engine/cuda_install/progress.hpp"
#include "engine/cuda_install/types.hpp"
#include "utils/text.hpp"

namespace kerno::engine::runtime::installer::progress {

void update_progress(base::AppHandle& app, std::string phase, std::string message, std::optional<std::string> version,
                     std::optional<std::uint64_t> downloaded_bytes, std::optional<std::uint64_t> total_bytes,
                     std::optional<std::string> error) {
  types::LocalRuntimeInstallProgress record{.phase = std::move(phase),
                                            .message = std::move(message),
                                            .downloaded_bytes = downloaded_bytes,
                                            .total_bytes = total_bytes,
                                            .version = std::move(version),
                                            .error = std::move(error)};
  // The CUDA check releases its own mutex before returning, and the local mutex is not yet taken,
  // so the two are never held together here.
  if (cuda_install_active(app)) {
    cuda_install::progress::update_cuda_progress(
        app, std::move(record.phase), rewrite_progress_message_for_cuda(record.message), record.downloaded_bytes,
        record.total_bytes, std::move(record.version), std::move(record.error));
    return;
  }
  auto state = app.try_state<types::LocalRuntimeInstallerState>();
  if (!state) return;
  // Worked out before the record is moved into the state, and needed again after the lock is
  // released.
  const bool settled = !types::is_busy_phase(record.phase);
  {
    std::lock_guard lock(state->mutex);
    // A settled phase ends the job: its cancel handle goes with the same step.
    if (settled) state->cancel.reset();
    state->progress = std::move(record);
  }
  // Called outside the lock because std::mutex is not recursive: a callback that reads
  // install_progress would otherwise deadlock.
  if (settled && state->on_settled) state->on_settled();
}

types::LocalRuntimeInstallProgress install_progress(base::AppHandle& app) {
  auto state = app.try_state<types::LocalRuntimeInstallerState>();
  if (!state) return {};
  std::lock_guard lock(state->mutex);
  return state->progress;
}

// Overwrites the current flag without asking whether a job is busy; begin_job is the entry that
// checks.
std::expected<void, std::string> set_cancel_handle(base::AppHandle& app, std::shared_ptr<std::atomic<bool>> flag) {
  auto state = app.try_state<types::LocalRuntimeInstallerState>();
  if (!state) return std::unexpected(std::string("local_runtime_state_missing"));
  std::lock_guard lock(state->mutex);
  state->cancel = std::move(flag);
  return {};
}

void reset_cancel_handle(base::AppHandle& app, const std::shared_ptr<std::atomic<bool>>& flag) {
  auto state = app.try_state<types::LocalRuntimeInstallerState>();
  if (!state) return;
  std::lock_guard lock(state->mutex);
  // Compares the pointers, not the values: two flags that both hold false still belong to
  // different jobs.
  if (state->cancel == flag) state->cancel.reset();
}

// The answer may be out of date once the lock is released, so it cannot reserve the installer;
// begin_job checks and claims in one step.
std::expected<bool, std::string> installer_busy(base::AppHandle& app) {
  auto state = app.try_state<types::LocalRuntimeInstallerState>();
  if (!state) return std::unexpected(std::string("local_runtime_state_missing"));
  std::lock_guard lock(state->mutex);
  return types::is_busy_phase(state->progress.phase);
}

// `first` should carry a busy phase, since that phase is what makes a second call answer
// "already_running".
std::expected<std::optional<std::string>, std::string> begin_job(
    base::AppHandle& app, std::shared_ptr<std::atomic<bool>> flag, types::LocalRuntimeInstallProgress first,
    const std::function<std::optional<std::string>()>& refusal) {
  auto state = app.try_state<types::LocalRuntimeInstallerState>();
  if (!state) return std::unexpected(std::string("local_runtime_state_missing"));
  std::lock_guard lock(state->mutex);
  if (types::is_busy_phase(state->progress.phase)) return std::string("already_running");
  // Runs with the mutex held, so `refusal` must not call functions here that lock the same state,
  // such as installer_busy. A refusal leaves the flag and progress as they were.
  if (refusal)
    if (auto reason = refusal()) return reason;
  state->cancel = std::move(flag);
  state->progress = std::move(first);
  return std::nullopt;
}

bool cuda_install_active(base::AppHandle& app) {
  auto state = app.try_state<cuda_install::types::AsrCudaInstallerState>();
  if (!state) return false;
  std::lock_guard lock(state->mutex);
  return state->cancel && types::is_busy_phase(state->progress.phase);
}

std::string rewrite_progress_message_for_cuda(std::string_view message) {
  // The order matters. The longer name goes first, or its tail would be replaced alone and leave
  // "本机GPU 加速组件". The spacing pairs then repair what the first two produce: "下载本机语音识别组件" becomes
  // "下载GPU 加速组件", then "下载 GPU 加速组件".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kReplacements = {{
      {"本机语音识别组件", "GPU 加速组件"},
      {"语音识别组件", "GPU 加速组件"},
      {"下载GPU", "下载 GPU"},
      {"续传GPU", "续传 GPU"},
      {"复制GPU", "复制 GPU"},
  }};
  std::string text(message);
  for (const auto& [from, to] : kReplacements) text = utils::text::replace_all(text, from, to);
  return text;
}

}  // namespace kerno::engine::runtime::installer::progress
