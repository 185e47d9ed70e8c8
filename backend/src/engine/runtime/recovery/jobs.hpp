#pragma once
// Recovery of an installed runtime without downloading it again: revalidation by launch,
// restore of the previous version (active and previous swap places), and the automatic
// restore after a failed verification. Blocking; the commands run these as jobs.
#include <atomic>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/handle.hpp"

namespace kerno::engine::runtime::recovery::jobs {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The job's own answer, or the text of an exception it threw.
template <class Fn>
auto guarded(Fn&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Failures worth one more try, which never restore or mark the runtime corrupt: "cancelled",
// an unreachable health answer, a port that could not be taken, and an engine that exited
// cleanly.
bool is_transient_verify_error(std::string_view failure);

// A revalidation that did not fail: the active version verified, or the previous version
// restored in its place.
struct RevalidateOutcome {
  enum class Kind { Verified, RolledBack } kind;
  std::string version;
};

std::expected<RevalidateOutcome, std::string> run_revalidate(const std::filesystem::path& app_data_root,
                                                             const CancelFlag& cancel);

// Verifies the previous version and makes it active; the restored version.
std::expected<std::string, std::string> run_restore_previous(const std::filesystem::path& app_data_root,
                                                             const CancelFlag& cancel);

// Restores the previous version after `failure`, only for a lasting verification failure of
// the version the marker names as active; "local_runtime_auto_rollback_skipped" otherwise.
std::expected<std::string, std::string> run_auto_health_rollback(const std::filesystem::path& app_data_root,
                                                                 const CancelFlag& cancel, std::string_view failure,
                                                                 const std::optional<std::string>& version);

// Texts of a job that ends in a version: its progress messages and log events.
struct JobTexts {
  std::string success_message;
  std::string failure_message;
  std::string success_event;
  std::string failure_event;
};

// How a job that succeeded ends: the final progress message and version, and its log line.
struct JobSuccess {
  std::string message;
  std::string version;
  std::string log_line;
};

// Runs `job` on the blocking pool; writes the final progress ("installed", or "error" with the
// failure message and code) and the log line, then drops its cancel flag `cancel`. The caller
// does not wait.
void spawn_job(base::AppHandle& app, const std::filesystem::path& app_data_root, CancelFlag cancel,
               std::string failure_message, std::string failure_event,
               std::function<std::expected<JobSuccess, std::string>()> job);

// `spawn_job` for a job that ends in a version, with fixed texts.
void spawn_blocking_runtime_job(base::AppHandle& app, const std::filesystem::path& app_data_root, CancelFlag cancel,
                                JobTexts texts, std::function<std::expected<std::string, std::string>()> job);

}  // namespace kerno::engine::runtime::recovery::jobs
