/*
 * Starts a runtime install in the background and lets another call cancel it. The start command
 * refuses early if another job is active, otherwise posts the run to the app's blocking executor
 * and returns at once. That task runs the install, turns its outcome into a log line and a final
 * progress, and then gives up its cancel handle, in that order. The two commands meet in the
 * installer state, whose mutex guards the cancel flag.
 */
#include "engine/runtime/installer/commands.hpp"

#include <asio/post.hpp>
#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "engine/runtime/installer/progress.hpp"
#include "engine/runtime/installer/run.hpp"
#include "engine/runtime/recovery/jobs.hpp"

namespace kerno::engine::runtime::installer::commands {

namespace fs = std::filesystem;
using cuda_install::types::AsrCudaDownloadResult;

namespace {

void log_line(const fs::path& root, const std::string& line) { base::desktop_log::append_desktop_log_line(root, line); }

// The failure code goes to the log and the progress's error field, while the message shown stays
// general.
void fail(base::AppHandle& app, const fs::path& root, std::optional<std::string> version, const std::string& failure) {
  log_line(root, fmt::format("ERROR local_runtime_install_failed {}", failure));
  progress::update_progress(app, "error", "本机语音识别组件安装失败。", std::move(version), std::nullopt, std::nullopt,
                            failure);
}

// Turns a finished run into its log line and the final progress (logged first, so whoever
// sees the settled state finds the line).
void finish_install(base::AppHandle& app, const fs::path& root, const std::expected<void, std::string>& outcome) {
  if (outcome) return;  // the run wrote "installed" itself
  const std::string& failure = outcome.error();
  if (failure == "cancelled") {
    log_line(root, "INFO local_runtime_cancelled");
    progress::update_progress(app, "cancelled", "已取消下载；已保存进度，下次将从断点续传。", std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt);
    return;
  }
  // Read before the final progress is written, so that the error or the rollback still knows which
  // version was being installed.
  std::optional<std::string> version = progress::install_progress(app).version;
  if (failure.starts_with("local_runtime_verify_")) {
    // A fresh flag, separate from the job's own, so a cancel request for the install does not
    // reach the rollback.
    auto own_flag = std::make_shared<std::atomic<bool>>(false);
    // If nothing is restored, control falls through to `fail` with the original verification
    // failure.
    if (auto restored = recovery::jobs::run_auto_health_rollback(root, own_flag, failure, version)) {
      log_line(root, fmt::format("INFO local_runtime_auto_rollback version={}", *restored));
      progress::update_progress(app, "installed", fmt::format("新版本安装验证失败，已自动恢复上一版本（{}）。", *restored),
                                *restored, std::nullopt, std::nullopt, std::nullopt);
      return;
    }
  }
  fail(app, root, std::move(version), failure);
}

}  // namespace

std::expected<AsrCudaDownloadResult, std::string> local_runtime_download_sidecar(base::AppHandle& app,
                                                                                 const DbState& state) {
  if (!app.try_state<types::LocalRuntimeInstallerState>())
    return std::unexpected(std::string("local_runtime_state_missing"));
  if (progress::cuda_install_active(app)) return AsrCudaDownloadResult{.started = false, .reason = "cuda_download_running"};
  // Shared ownership keeps the flag alive for the posted task after this function has returned.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto begun = progress::begin_job(app, flag, {.phase = "downloading",
                                                   .message = "正在准备下载本机语音识别组件…",
                                                   .downloaded_bytes = std::nullopt,
                                                   .total_bytes = std::nullopt,
                                                   .version = std::nullopt,
                                                   .error = std::nullopt});
  if (!begun) return std::unexpected(std::move(begun.error()));
  // An inner value is the reason the job was refused, reported as a normal "not started" answer;
  // an error was returned above.
  if (*begun) return AsrCudaDownloadResult{.started = false, .reason = std::move(**begun)};

  // `app` is captured by reference and must outlive the task; the root and the flag are copied.
  asio::post(app.blocking(), [&app, root = state.app_data_root, flag] {
    auto outcome = recovery::jobs::guarded([&] { return run::run_install(app, root, flag); });
    finish_install(app, root, outcome);
    // Comes after finish_install, so the handle is given up once the final progress is in place.
    // Passing `flag` tells which job is ending.
    progress::reset_cancel_handle(app, flag);
  });
  return AsrCudaDownloadResult{.started = true, .reason = std::nullopt};
}

std::expected<bool, std::string> local_runtime_cancel_download(base::AppHandle& app) {
  auto state = app.try_state<types::LocalRuntimeInstallerState>();
  if (!state) return std::unexpected(std::string("local_runtime_state_missing"));
  // Held across both the test and the store, so the pointer cannot be reset between them by code
  // that takes the same mutex.
  std::lock_guard lock(state->mutex);
  if (!state->cancel) return false;
  state->cancel->store(true, std::memory_order_seq_cst);
  // Means the request was recorded, not that the job has stopped; the job ends when it next reads
  // the flag.
  return true;
}

}  // namespace kerno::engine::runtime::installer::commands
