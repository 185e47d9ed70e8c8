/*
 * Manages the slot in the shared AsrSidecarState that holds the launched engine process, and ends,
 * watches or replaces that process. Each access to the slot takes the state's mutex, so stopping,
 * polling and storing can run on different threads. Exit is a one-way flag: it is raised before
 * the last stop, wakes sleepers, and makes store_child refuse later children.
 */
#include "engine/bundled/lifecycle.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "engine/bundled/launch.hpp"
#include "engine/local_token.hpp"
#include "engine/supervisor.hpp"

namespace kerno::engine::bundled::lifecycle {

namespace {

using supervisor::SupervisorPhase;

std::atomic<bool> g_exiting{false};
std::mutex g_exit_mutex;
std::condition_variable g_exit_cv;

}  // namespace

void try_start_bundled(base::AppHandle& app) { launch::with_bundled_launch(app, launch::try_start_bundled_inner); }

void stop_bundled(base::AppHandle& app) {
  // Set before waiting for the slot mutex, so the phase already shows Stopping while the kill
  // runs.
  supervisor::set_phase(app, SupervisorPhase::Stopping);
  auto state = app.try_state<AsrSidecarState>();
  if (!state) {
    local_token::set_managed_local_token(std::nullopt);
    supervisor::set_phase(app, SupervisorPhase::Stopped);
    return;
  }
  // Held through the kill, so store_child cannot fill the slot until the old process is reaped.
  std::lock_guard lock(state->mutex);
  if (state->child) {
    SidecarChild child = std::move(*state->child);
    state->child.reset();
    child.kill_and_reap();
  }
  local_token::set_managed_local_token(std::nullopt);
  supervisor::set_phase(app, SupervisorPhase::Stopped);
}

void stop_bundled_at_exit(base::AppHandle& app) {
  {
    // Taking the mutex for the store closes the gap between a sleeper's test of the flag and its
    // wait; without it the notify could be lost and the sleep run its full length.
    std::lock_guard lock(g_exit_mutex);
    g_exiting.store(true);
  }
  g_exit_cv.notify_all();
  stop_bundled(app);
}

bool exiting() { return g_exiting.load(); }

bool sleep_unless_exiting(std::chrono::milliseconds duration) {
  std::unique_lock lock(g_exit_mutex);
  // The wait returns the flag's value, so a call made after exit began returns false at once.
  return !g_exit_cv.wait_for(lock, duration, [] { return g_exiting.load(); });
}

void reap_bundled_sidecar_if_exited(base::AppHandle& app) {
  auto state = app.try_state<AsrSidecarState>();
  if (!state) return;
  std::lock_guard lock(state->mutex);
  if (!state->child) return;
  auto status = state->child->try_wait();
  if (status && *status) state->child.reset();
}

bool bundled_child_exited(base::AppHandle& app) {
  auto state = app.try_state<AsrSidecarState>();
  if (!state) return true;
  std::lock_guard lock(state->mutex);
  if (!state->child) return true;
  auto status = state->child->try_wait();
  // A failed query counts as still running, so a caller polling for the exit keeps waiting.
  if (!status || !*status) return false;
  launch::append_sidecar_log_line(app, fmt::format("ERROR bundled_sidecar_exited_before_health status={}",
                                                   utils::process::exit_status_text(**status)));
  state->child.reset();
  return true;
}

void drop_bundled_child(base::AppHandle& app) {
  if (auto state = app.try_state<AsrSidecarState>()) {
    std::optional<SidecarChild> child;
    {
      std::lock_guard lock(state->mutex);
      child.swap(state->child);
    }
    // Done outside the slot mutex, so other users of the slot do not wait for the kill.
    if (child) child->kill_and_reap();
  }
  local_token::set_managed_local_token(std::nullopt);
}

StoreOutcome store_child(base::AppHandle& app, SidecarChild child) {
  auto state = app.try_state<AsrSidecarState>();
  if (!state) {
    child.kill_and_reap();
    return StoreOutcome::NoState;
  }
  std::lock_guard lock(state->mutex);
  // Checked under the slot lock: the exit hook's stop either finds this child or the
  // flag is already visible here.
  if (exiting()) {
    child.kill_and_reap();
    return StoreOutcome::Exiting;
  }
  if (state->child) state->child->kill_and_reap();
  state->child = std::move(child);
  return StoreOutcome::Stored;
}

std::optional<pid_t> child_pid(base::AppHandle& app) {
  auto state = app.try_state<AsrSidecarState>();
  if (!state) return std::nullopt;
  std::lock_guard lock(state->mutex);
  if (!state->child) return std::nullopt;
  return state->child->pid();
}

}  // namespace kerno::engine::bundled::lifecycle
