/*
 * Checks an installed runtime by launching it and switches between the active and the previous
 * version by rewriting the marker; no version files are moved. `run_revalidate` verifies the
 * active version and, on a lasting failure, asks `run_auto_health_rollback`, which decides whether
 * `run_restore_previous` may swap the two. `spawn_job` wraps such work for the blocking pool and
 * turns its result into a log line and final progress. The marker on disk is the state they share,
 * and it is made to name another version only after that version has passed verification.
 */
#include "engine/runtime/recovery/jobs.hpp"

#include <asio/post.hpp>
#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "engine/runtime/catalog/layout.hpp"
#include "engine/runtime/catalog/marker.hpp"
#include "engine/runtime/install_support/verify.hpp"
#include "engine/runtime/installer/progress.hpp"

namespace kerno::engine::runtime::recovery::jobs {

namespace fs = std::filesystem;
using catalog::marker::InstalledRuntimeMarker;

namespace {

// The error_code overload makes an unreadable path count as missing instead of throwing.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The raw flag pointer is valid for the whole call because the caller's shared pointer keeps the
// flag alive.
std::expected<void, std::string> verify(const fs::path& root, const fs::path& executable, const CancelFlag& cancel) {
  return install_support::verify::verify_installed_runtime(executable, root / "models", cancel.get());
}

// Rewrites the marker for its own active version with a new verification outcome.
std::expected<void, std::string> mark(const fs::path& root, const InstalledRuntimeMarker& marker, const char* state,
                                      std::optional<std::string> error, const char* phase) {
  return catalog::marker::write_marker_with_state(root, marker.version, marker.exe_relpath, state,
                                                  catalog::marker::previous_of(marker), std::move(error), phase);
}

}  // namespace

// The prefixes must match the texts the verifier produces. The exit cases are searched anywhere in
// the text: "local_runtime_verify_process_exited:exit status: 0" is transient, while the same text
// with status 1 is lasting.
bool is_transient_verify_error(std::string_view failure) {
  return failure == "cancelled" || failure.starts_with("local_runtime_verify_health_unreachable:") ||
         failure.starts_with("local_runtime_verify_port_bind_failed:") ||
         failure.starts_with("local_runtime_verify_port_query_failed:") ||
         failure.find("local_runtime_verify_process_exited:exit status: 0") != std::string_view::npos ||
         failure.find("local_runtime_verify_process_exited_after_health:exit status: 0") != std::string_view::npos;
}

std::expected<RevalidateOutcome, std::string> run_revalidate(const fs::path& root, const CancelFlag& cancel) {
  auto marker = catalog::marker::read_marker(root);
  if (!marker) return std::unexpected(std::string("local_runtime_not_revalidatable"));
  const fs::path executable = catalog::layout::version_dir(root, marker->version) / marker->exe_relpath;
  if (!is_regular(executable)) return std::unexpected(std::string("local_runtime_executable_missing"));
  auto verified = verify(root, executable, cancel);
  // One retry at most, and none after a cancel, which would restart work the user has just
  // stopped. The second result replaces the first, so the steps below judge only the latest
  // failure.
  if (!verified && verified.error() != "cancelled" && is_transient_verify_error(verified.error()))
    verified = verify(root, executable, cancel);
  if (verified) {
    // A pass that cannot be recorded is reported as an error. On success the new state also
    // replaces an earlier "corrupt" mark and its error.
    if (auto marked = mark(root, *marker, "ok", std::nullopt, "ready"); !marked) return std::unexpected(marked.error());
    return RevalidateOutcome{RevalidateOutcome::Kind::Verified, marker->version};
  }
  const std::string failure = verified.error();
  // A skipped or failed rollback is not reported itself; the original verification failure is
  // returned further down.
  if (auto restored = run_auto_health_rollback(root, cancel, failure, marker->version))
    return RevalidateOutcome{RevalidateOutcome::Kind::RolledBack, *restored};
  // Reached when no rollback took place. Only lasting failures mark the runtime corrupt, so a
  // cancel or a busy port leaves the marker as it was. A failed write is ignored to keep the
  // verification failure as the answer.
  if (!is_transient_verify_error(failure)) (void)mark(root, *marker, "corrupt", failure, "verifying");
  return std::unexpected(failure);
}

// Every check precedes the single marker write, so a failure or cancel up to then leaves the
// active version in place.
std::expected<std::string, std::string> run_restore_previous(const fs::path& root, const CancelFlag& cancel) {
  auto marker = catalog::marker::read_marker(root);
  if (!marker) return std::unexpected(std::string("local_runtime_not_restorable"));
  auto previous = catalog::marker::previous_of(*marker);
  if (!previous) return std::unexpected(std::string("local_runtime_no_previous"));
  const fs::path executable = catalog::layout::version_dir(root, previous->version) / previous->exe_relpath;
  if (!is_regular(executable)) return std::unexpected(std::string("local_runtime_previous_missing"));
  if (auto verified = verify(root, executable, cancel); !verified) return std::unexpected(verified.error());
  // Swaps the two entries: with 1.2 active and 1.1 previous, the marker then names 1.1 active and
  // 1.2 previous, so a second restore can go back to 1.2 if it verifies.
  if (auto marked = catalog::marker::write_marker_with_state(
          root, previous->version, previous->exe_relpath, "ok",
          catalog::marker::PreviousRuntime{marker->version, marker->exe_relpath}, std::nullopt, "ready");
      !marked)
    return std::unexpected(marked.error());
  return previous->version;
}

std::expected<std::string, std::string> run_auto_health_rollback(const fs::path& root, const CancelFlag& cancel,
                                                                 std::string_view failure,
                                                                 const std::optional<std::string>& version) {
  auto marker = catalog::marker::read_marker(root);
  if (!marker) return std::unexpected(marker.error());
  const std::string skipped = "local_runtime_auto_rollback_skipped";
  if (failure == "cancelled") return std::unexpected(skipped);
  // All conditions must hold. The version comparison guards against rolling back when the marker,
  // read afresh here, no longer names the version that failed. For example, exit status 1 of
  // active 1.2 with 1.1 recorded restores 1.1; without a recorded path it is skipped.
  const bool restorable = failure.starts_with("local_runtime_verify_") && !is_transient_verify_error(failure) &&
                          marker->previous_version && !marker->previous_version->empty() &&
                          marker->previous_exe_relpath && version && *version == marker->version;
  if (!restorable) return std::unexpected(skipped);
  return run_restore_previous(root, cancel);
}

void spawn_job(base::AppHandle& app, const fs::path& root, CancelFlag cancel, std::string failure_message,
               std::string failure_event, std::function<std::expected<JobSuccess, std::string>()> job) {
  // The caller returns before this runs, so everything but `app` is owned by the closure; `app`
  // must outlive the posted work.
  asio::post(app.blocking(), [&app, root, cancel = std::move(cancel), failure_message = std::move(failure_message),
                              failure_event = std::move(failure_event), job = std::move(job)] {
    // A standard exception becomes an ordinary error here, so the final progress is still written
    // and the cancel flag still dropped.
    auto outcome = guarded(job);
    if (outcome) {
      // Logged before the state settles, so whoever sees the settled state finds the line.
      base::desktop_log::append_desktop_log_line(root, outcome->log_line);
      installer::progress::update_progress(app, "installed", outcome->message, outcome->version, std::nullopt,
                                           std::nullopt, std::nullopt);
    } else {
      base::desktop_log::append_desktop_log_line(root, fmt::format("{} {}", failure_event, outcome.error()));
      installer::progress::update_progress(app, "error", failure_message, std::nullopt, std::nullopt, std::nullopt,
                                           outcome.error());
    }
    // Runs after either outcome, and last, so the flag stays registered until the final progress
    // is written.
    installer::progress::reset_cancel_handle(app, cancel);
  });
}

void spawn_blocking_runtime_job(base::AppHandle& app, const fs::path& root, CancelFlag cancel, JobTexts texts,
                                std::function<std::expected<std::string, std::string>()> job) {
  // The failure texts are copied out because the closure keeps its own copy of `texts` for the
  // success case.
  spawn_job(app, root, std::move(cancel), texts.failure_message, texts.failure_event,
            [texts, job = std::move(job)]() -> std::expected<JobSuccess, std::string> {
              auto version = job();
              // The job's error passes through unchanged and ends up in the log line and as the
              // progress error code.
              if (!version) return std::unexpected(std::move(version.error()));
              return JobSuccess{texts.success_message, *version,
                                fmt::format("{} version={}", texts.success_event, *version)};
            });
}

}  // namespace kerno::engine::runtime::recovery::jobs
