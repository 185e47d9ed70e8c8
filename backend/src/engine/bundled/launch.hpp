#pragma once
// Bringing the engine up: adopt this system's healthy engine already on 127.0.0.1:8741,
// or free the port from a stale one and launch the shipped executable, then wait for its
// health. Blocking code for the blocking pool; failures show only in the supervisor
// snapshot, the launch report and the desktop log.
#include <chrono>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/handle.hpp"
#include "engine/bundled/launch_wait.hpp"
#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::engine::supervisor {
enum class ExecutableSource;
}

namespace kerno::engine::bundled::launch {

struct BundledAsrLaunchReport {
  bool attempted = false;
  bool success = false;
  std::optional<std::string> detail;
  bool operator==(const BundledAsrLaunchReport&) const = default;
};
void to_json(Json& j, const BundledAsrLaunchReport& r);

struct BundledAsrLaunchState {
  std::mutex mutex;
  BundledAsrLaunchReport report;
};

// How long a launch may take: the health polls of each candidate, plus the port freeing.
std::chrono::milliseconds launch_time_limit();

// Serialises every start, restart and developer restart.
std::mutex& bundled_launch_lock();
// Held for the stop-and-free step of a forced restart.
std::mutex& asr_lifecycle_lock();

template <class Fn>
auto with_bundled_launch(base::AppHandle& app, Fn&& fn) {
  engine::bundled::launch_wait::PendingLaunch pending;
  std::lock_guard lock(bundled_launch_lock());
  return fn(app);
}

template <class Fn>
auto with_asr_lifecycle(base::AppHandle& app, Fn&& fn) {
  std::lock_guard lock(asr_lifecycle_lock());
  return fn(app);
}

// Start or adopt; run under the launch lock.
void try_start_bundled_inner(base::AppHandle& app);
// Stop, free the port from this system's engine, start again; run under the launch lock.
void force_restart_bundled_inner(base::AppHandle& app);
// The developer engine restart in skip mode, else the forced restart.
std::expected<void, std::string> restart_loopback_asr(base::AppHandle& app, const DbState& state);

void write_launch_report(base::AppHandle& app, BundledAsrLaunchReport report);
BundledAsrLaunchReport bundled_asr_launch_report(BundledAsrLaunchState& state);

// One desktop-log line when the database state is registered.
void append_sidecar_log_line(base::AppHandle& app, std::string_view line);

// Where a launched candidate came from: the installed runtime when it is that
// executable or lies in its folder, else the shipped resources.
engine::supervisor::ExecutableSource executable_source_for(const std::filesystem::path& candidate,
                                                   const std::optional<std::filesystem::path>& installed);

// "KERNO_SKIP_BUNDLED_ASR" is exactly "1".
bool skip_bundled_asr();

// The forced restart of the shipped engine when asked for and not skipped
// ("KERNO_SKIP_BUNDLED_ASR" = "1"), on the blocking pool; only a failed task rejects.
std::expected<void, std::string> restart_engine_if_asked(base::AppHandle& app, bool restart);

}  // namespace kerno::engine::bundled::launch
