/*
 * Answers the user's requests to re-verify, roll back or remove the installed speech runtime.
 * Revalidate and restore share one path: inspect the runtime first, register a job with a refusal
 * check through `start_job`, then hand the slow work to the blocking pool and return before it
 * ends, so its result shows up only in the installer progress and the desktop log. Clearing does
 * its work before it returns. A refusal is a normal answer with ok=false and a reason, while the
 * error side of `expected` carries failures.
 */
#include "engine/runtime/recovery/commands.hpp"

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "engine/bundled/lifecycle.hpp"
#include "engine/runtime/catalog/cleanup.hpp"
#include "engine/runtime/catalog/layout.hpp"
#include "engine/runtime/installer/progress.hpp"
#include "engine/runtime/integrity/inspect.hpp"
#include "engine/runtime/recovery/jobs.hpp"

namespace kerno::engine::runtime::recovery::commands {

namespace fs = std::filesystem;
using installer::types::LocalRuntimeInstallProgress;

namespace {

LocalRuntimeActionResult refused(std::string reason) { return {.ok = false, .reason = std::move(reason)}; }

// Starts a job whose first progress is "verifying" unless `refusal` refuses; the job runs
// only when it was started.
std::expected<LocalRuntimeActionResult, std::string> start_job(
    base::AppHandle& app, const std::function<std::optional<std::string>()>& refusal, std::string message,
    const std::optional<std::string>& version, const std::function<void(const jobs::CancelFlag&)>& spawn) {
  // Shared by the registered job and the spawned work, so a cancel request set through one is seen
  // by the other.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto begun = installer::progress::begin_job(
      app, flag, LocalRuntimeInstallProgress{.phase = "verifying",
                                       .message = std::move(message),
                                       .downloaded_bytes = std::nullopt,
                                       .total_bytes = std::nullopt,
                                       .version = version,
                                       .error = std::nullopt},
      refusal);
  // Two layers come back: the outer error means the job could not be registered and becomes the
  // command's error; an inner text is a refusal reason and becomes ok=false.
  if (!begun) return std::unexpected(std::move(begun.error()));
  if (*begun) return refused(std::move(**begun));
  // Must come after both checks, since a refused job must not start work. ok=true below therefore
  // means started, not finished.
  spawn(flag);
  return LocalRuntimeActionResult{.ok = true, .reason = std::nullopt};
}

// Overwrites the shared installer progress, so call it only when no job is running.
void set_idle(base::AppHandle& app) {
  installer::progress::update_progress(app, "idle", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

}  // namespace

void to_json(Json& j, const LocalRuntimeActionResult& r) {
  j = Json::object();
  j["ok"] = r.ok;
  put_if_present(j, "reason", r.reason);
}

// The answer covers only the start; verification and a possible rollback are reported later by the
// job.
std::expected<LocalRuntimeActionResult, std::string> local_runtime_revalidate_install(base::AppHandle& app,
                                                                                      const DbState& state) {
  const auto info = integrity::inspect::inspect_installed_runtime(state.app_data_root);
  auto refusal = [&]() -> std::optional<std::string> {
    // Only the executable decides: a runtime already marked corrupt can be revalidated as long as
    // its executable was found, which lets a passing check set its marker back to ok.
    if (info.executable_path) return std::nullopt;
    return info.status == "corrupt" ? "not_revalidatable" : "not_installed";
  };
  return start_job(app, refusal, "正在重新验证本机语音识别组件…", info.version,
                   [&app, root = state.app_data_root](const jobs::CancelFlag& flag) {
                     // The work outlives this call, so the root and the flag are captured by
                     // value; `app` is held by reference and must outlive the job.
                     jobs::spawn_job(app, root, flag, "本机语音识别组件验证失败。", "ERROR local_runtime_revalidate_failed",
                                     [root, flag]() -> std::expected<jobs::JobSuccess, std::string> {
                                       auto outcome = jobs::run_revalidate(root, flag);
                                       if (!outcome) return std::unexpected(std::move(outcome.error()));
                                       const std::string& v = outcome->version;
                                       // `v` is the active version here, but the restored one in
                                       // the rollback case below.
                                       if (outcome->kind == jobs::RevalidateOutcome::Kind::Verified)
                                         return jobs::JobSuccess{"本机语音识别组件验证通过。", v,
                                                                 fmt::format("INFO local_runtime_revalidated version={}", v)};
                                       // A rollback counts as job success, because a verified
                                       // runtime is active afterwards; only the message and the
                                       // log line tell it apart from a plain pass.
                                       return jobs::JobSuccess{
                                           fmt::format("新版本验证失败，已自动恢复上一版本（{}）。", v), v,
                                           fmt::format("INFO local_runtime_auto_rollback version={}", v)};
                                     });
                   });
}

std::expected<LocalRuntimeActionResult, std::string> local_runtime_restore_previous(base::AppHandle& app,
                                                                                    const DbState& state) {
  const auto info = integrity::inspect::inspect_installed_runtime(state.app_data_root);
  // Needs only a recorded previous version; whether its files still exist is checked inside the
  // job.
  auto refusal = [&]() -> std::optional<std::string> {
    if (info.previous_version) return std::nullopt;
    return "no_previous";
  };
  // Progress shows the version being restored, not the active one.
  return start_job(app, refusal, "正在恢复上一版本的本机语音识别组件…", info.previous_version,
                   [&app, root = state.app_data_root](const jobs::CancelFlag& flag) {
                     jobs::spawn_blocking_runtime_job(
                         app, root, flag,
                         {.success_message = "已恢复上一版本的本机语音识别组件。",
                          .failure_message = "恢复上一版本的本机语音识别组件失败。",
                          .success_event = "INFO local_runtime_restored_previous",
                          .failure_event = "ERROR local_runtime_restore_previous_failed"},
                         [root, flag] { return jobs::run_restore_previous(root, flag); });
                   });
}

// Order matters: busy check, existence check, engine stop, removal, then the idle progress.
std::expected<LocalRuntimeActionResult, std::string> local_runtime_clear_install(base::AppHandle& app,
                                                                                 const DbState& state) {
  auto busy = installer::progress::installer_busy(app);
  if (!busy) return std::unexpected(std::move(busy.error()));
  // Comes before `set_idle` and the removal, which would otherwise overwrite a running job's
  // progress and delete files under it.
  if (*busy) return refused("already_running");
  if (!catalog::layout::runtime_root_exists(state.app_data_root)) {
    // With nothing installed, progress left by an earlier job is still reset before refusing.
    set_idle(app);
    return refused("not_installed");
  }
  // The engine may be running from the files about to be deleted, and some platforms refuse to
  // delete a running executable.
  bundled::lifecycle::stop_bundled(app);
  auto cleared = catalog::cleanup::clear_installed_runtime(state.app_data_root);
  // On this path the engine is already stopped and the progress keeps its former state.
  if (!cleared) return std::unexpected(std::move(cleared.error()));
  set_idle(app);
  base::desktop_log::append_desktop_log_line(state.app_data_root, "INFO local_runtime_cleared");
  return LocalRuntimeActionResult{.ok = true, .reason = std::nullopt};
}

}  // namespace kerno::engine::runtime::recovery::commands
