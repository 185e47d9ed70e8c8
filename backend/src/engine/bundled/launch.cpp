/*
 * Gets an engine running on the probe port and reports its progress to the supervisor. A start
 * checks which instance manages the data root, whether the shell manages the engine, and who holds
 * the port; a usable engine is adopted, an unusable one of this user is stopped, and a foreign
 * listener is left alone. Otherwise the candidates are spawned one after another until one answers
 * healthy. A forced restart first clears the port and then runs the same start. Waits end early
 * once the application is exiting, so the steps after them check for that again.
 */
#include "engine/bundled/launch.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>

#include <fmt/format.h>

#include "base/blocking_task.hpp"
#include "base/desktop_log.hpp"
#include "base/info.hpp"
#include "base/instance_lock.hpp"
#include "engine/bundled/candidates.hpp"
#include "engine/bundled/lifecycle.hpp"
#include "engine/bundled/port.hpp"
#include "engine/bundled/process_env.hpp"
#include "engine/local_token.hpp"
#include "engine/loopback_http.hpp"
#include "engine/model_env.hpp"
#include "engine/probe.hpp"
#include "engine/source_dev.hpp"
#include "engine/supervisor.hpp"
#include "engine/warm.hpp"

namespace kerno::engine::bundled::launch {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using supervisor::ExecutableSource;
using supervisor::SupervisorPhase;

namespace {

// 180 polls of 250 ms make 45 s of waiting for one candidate, plus the time the probes themselves
// take.
constexpr int kHealthPolls = 180;
constexpr auto kHealthPollInterval = 250ms;
constexpr auto kAfterPortFreed = 300ms;

void dev_hint(std::string_view line) { std::cerr << "[kerno-asr-sidecar] " << line << std::endl; }

// Another process manages the engine of this data root: nothing is started or stopped here.
bool left_to_other_instance(base::AppHandle& app) {
  if (base::manages_engine(app)) return false;
  append_sidecar_log_line(app, "INFO bundled_sidecar_left_to_other_instance");
  return true;
}

bool token_known() { return local_token::resolve_local_token_for_request().has_value(); }

// The health answer of this system's engine, when a process of this user listens on the
// port; an engine-like answer from another user's listener is none.
std::optional<Json> own_engine_health(base::AppHandle& app) {
  auto health = probe::kerno_asr_health();
  // The health answer alone does not tell who sent it, so the listener's owner is checked as well.
  // Callers treat the empty result like a port held by something else: a start ends in
  // port_foreign and a forced restart stops nothing.
  if (health && !port::loopback_listener_is_own_user(probe::kEnginePort)) {
    append_sidecar_log_line(app, "WARN bundled_sidecar_port_other_user");
    return std::nullopt;
  }
  return health;
}

// Frees the port from an engine of this system that cannot be kept.
void refresh(base::AppHandle& app, std::string_view reason) {
  // Checked before anything is stopped, so that shutdown is not mixed with a refresh.
  if (lifecycle::exiting()) return;
  append_sidecar_log_line(app, reason);
  supervisor::set_phase(app, SupervisorPhase::Stopping);
  // The stored child goes first; the port sweep then catches an engine that is not our child, such
  // as one left by an earlier run. A failed sweep is logged and the launch still goes on.
  lifecycle::stop_bundled(app);
  if (auto killed = port::kill_loopback_listeners_on_port(probe::kEnginePort); !killed)
    append_sidecar_log_line(app, fmt::format("WARN bundled_sidecar_stale_kill_failed {}", killed.error()));
  else
    append_sidecar_log_line(app, "INFO bundled_sidecar_stale_killed");
  lifecycle::sleep_unless_exiting(kAfterPortFreed);
}

// Marks an engine that is already running as ready. No process is spawned and no child is stored
// on this path.
void adopt(base::AppHandle& app, std::string_view log_line) {
  append_sidecar_log_line(app, log_line);
  supervisor::note_ready_adopted(app);
  warm::spawn_warmup_on_ready(app);
}

std::vector<std::string> candidate_environment(base::AppHandle& app, const fs::path& dir, const std::string& token) {
  // Host and port make the child listen where the probe looks, and the token is the one the caller
  // has just registered for requests.
  std::map<std::string, std::string> overlay = {
      {"ASR_HOST", "127.0.0.1"}, {"ASR_PORT", std::to_string(probe::kEnginePort)}, {"KERNO_LOCAL_TOKEN", token}};
  if (auto db = app.try_state<DbState>())
    model_env::apply_asr_model_env_for_app_root(overlay, db->app_data_root);
  std::error_code ec;
  if (fs::is_directory(dir / "_internal", ec)) {
    const char* path = std::getenv("PATH");
    // Puts the engine's own folder ahead of the inherited PATH: /opt/e with PATH=/usr/bin gives
    // /opt/e/_internal:/usr/bin. An unset or empty PATH adds no colon, because an empty entry
    // would mean the current directory.
    overlay["PATH"] = (dir / "_internal").string() + (path && *path ? std::string(":") + path : std::string());
  }
  return process_env::engine_environment(process_env::current_environment(), overlay);
}

// Unhealthy moves the launch on to the next candidate; Exiting ends it altogether.
enum class Wait { Healthy, Unhealthy, Exiting };

// Polls health until the stored child answers as a fresh engine of this system.
Wait wait_for_health(base::AppHandle& app) {
  for (int poll = 0; poll < kHealthPolls; ++poll) {
    if (!lifecycle::sleep_unless_exiting(kHealthPollInterval)) return Wait::Exiting;
    // Comes before the probe, so an answer from some other listener is not credited to a child
    // that has already gone.
    if (lifecycle::bundled_child_exited(app)) return Wait::Unhealthy;
    if (!probe::kerno_asr_health()) continue;
    if (!probe::bundled_sidecar_is_fresh_build()) {
      append_sidecar_log_line(app, "WARN bundled_sidecar_spawn_stale_build");
      // The child is running but unusable; it has to go so that the next candidate can take the
      // port.
      lifecycle::drop_bundled_child(app);
      return Wait::Unhealthy;
    }
    // Asked again because the child may have exited while the probes ran, in which case the answer
    // came from elsewhere.
    if (lifecycle::bundled_child_exited(app)) {
      append_sidecar_log_line(app, "ERROR bundled_sidecar_exited_after_health");
      return Wait::Unhealthy;
    }
    return Wait::Healthy;
  }
  // A child that never answered is still stored at this point, and would otherwise stay around
  // beside the next candidate.
  lifecycle::drop_bundled_child(app);
  append_sidecar_log_line(app, "ERROR bundled_sidecar_health_timeout");
  return Wait::Unhealthy;
}

void note_launched(base::AppHandle& app, const fs::path& candidate) {
  dev_hint(fmt::format("started bundled ASR at {}", loopback_http::kHealthUrl));
  append_sidecar_log_line(app, "INFO bundled_sidecar_health_ok");
  // These are gathered before the update, so the callback does nothing but assign values.
  const auto pid = lifecycle::child_pid(app);
  const auto source = executable_source_for(candidate, candidates::installed_runtime_executable(app));
  const bool fresh = probe::bundled_sidecar_is_fresh_build();
  const bool token = token_known();
  supervisor::update(app, [&](supervisor::SupervisorSnapshot& s) {
    s.phase = SupervisorPhase::Ready;
    s.executable_source = source;
    s.managed_child_pid = pid ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*pid)) : std::nullopt;
    s.health_fresh = fresh;
    s.local_token_managed = token;
    s.active_executable = candidate.has_filename() ? candidate.filename().string() : candidate.string();
    s.last_error_code.reset();
  });
  warm::spawn_warmup_on_ready(app);
}

// Tries each candidate in turn until one reports healthy.
void launch_candidates(base::AppHandle& app, const std::vector<fs::path>& list) {
  supervisor::set_phase(app, SupervisorPhase::Spawning);
  for (const auto& listed : list) {
    if (lifecycle::exiting()) return;
    // Made absolute before spawning because the child gets the executable's folder as its working
    // directory, where a relative path could point to something else.
    const fs::path candidate = fs::absolute(listed);
    dev_hint(fmt::format("trying bundled executable: {}", candidate.string()));
    supervisor::update(app, [&](supervisor::SupervisorSnapshot& s) {
      s.phase = SupervisorPhase::Warming;
      s.active_executable = candidate.has_filename() ? std::optional(candidate.filename().string()) : std::nullopt;
    });
    // Each attempt gets its own token, registered before the spawn so that it is in place when the
    // engine begins to answer. The next attempt replaces it.
    const std::string token = local_token::new_launch_token();
    local_token::set_managed_local_token(token);
    const fs::path dir = candidate.has_parent_path() ? candidate.parent_path() : fs::path(".");
    utils::process::SpawnOptions options{
        .cwd = dir, .env = candidate_environment(app, dir, token), .die_with_parent = true};

    append_sidecar_log_line(app, fmt::format("INFO bundled_sidecar_spawn {}", candidate.string()));
    auto pid = utils::process::spawn_without_capture({candidate.string()}, options);
    if (!pid) {
      dev_hint(fmt::format("spawn failed for {}: {}", candidate.string(), pid.error()));
      append_sidecar_log_line(app, fmt::format("ERROR bundled_sidecar_spawn_failed {} {}", candidate.string(),
                                               pid.error()));
      // The token of the failed attempt stays registered until the next candidate replaces it or
      // the end of this function clears it.
      continue;
    }
    // Clears away an earlier child that has exited before the new one is stored.
    lifecycle::reap_bundled_sidecar_if_exited(app);
    Wait outcome = Wait::Unhealthy;
    switch (lifecycle::store_child(app, SidecarChild(*pid))) {
      case lifecycle::StoreOutcome::Exiting:
        return;
      // `outcome` keeps its initial Unhealthy here, so the candidate is logged as failed and the
      // loop goes on.
      case lifecycle::StoreOutcome::NoState:
        append_sidecar_log_line(app, "ERROR bundled_sidecar_state_missing");
        break;
      case lifecycle::StoreOutcome::Stored:
        outcome = wait_for_health(app);
        break;
    }
    // The child was stored before the wait, so it has to be dropped here; no further candidate is
    // tried.
    if (outcome == Wait::Exiting) {
      lifecycle::drop_bundled_child(app);
      return;
    }
    if (outcome == Wait::Healthy) {
      note_launched(app, candidate);
      return;
    }
    dev_hint(fmt::format("{} did not become healthy in time; trying next candidate if any.", candidate.string()));
    append_sidecar_log_line(app, fmt::format("ERROR bundled_sidecar_candidate_unhealthy {}", candidate.string()));
  }
  // An exit during the last attempt is not a failed launch, so the phase is not set to degraded.
  if (lifecycle::exiting()) return;
  supervisor::note_degraded(app, "health_timeout");
  dev_hint(
      "bundled ASR did not become healthy. Set KERNO_SKIP_BUNDLED_ASR=1 to skip, KERNO_FORCE_BUNDLED_ASR_CPU=1 to "
      "avoid CUDA bundle, or rebuild the engine (cmake --build <build> --target kerno-asr-sidecar) so that "
      "resources/bundled-asr/kerno-asr-sidecar holds a working executable.");
  append_sidecar_log_line(app, "ERROR bundled_sidecar_all_candidates_failed");
  // No candidate became healthy, so the token of the last attempt belongs to no engine in use and
  // is withdrawn.
  local_token::set_managed_local_token(std::nullopt);
}

}  // namespace

// 180 × 250 ms + 5 s = 50 s: the wait for one candidate with a margin. It follows the constants
// when they change.
std::chrono::milliseconds launch_time_limit() { return kHealthPolls * kHealthPollInterval + 5s; }

// A function-local static is created on first use, once even when several threads arrive together,
// so callers share one mutex.
std::mutex& bundled_launch_lock() {
  static std::mutex lock;
  return lock;
}

std::mutex& asr_lifecycle_lock() {
  static std::mutex lock;
  return lock;
}

void to_json(Json& j, const BundledAsrLaunchReport& r) {
  j = Json::object();
  j["attempted"] = r.attempted;
  j["success"] = r.success;
  // A missing detail leaves the key out instead of writing null.
  if (r.detail) j["detail"] = *r.detail;
}

bool skip_bundled_asr() { return !base::info::asr_shell_managed(); }

void try_start_bundled_inner(base::AppHandle& app) {
  if (left_to_other_instance(app)) return;
  supervisor::set_phase(app, SupervisorPhase::Probing);
  if (skip_bundled_asr()) {
    append_sidecar_log_line(app, "INFO bundled_sidecar_skip_env");
    // An engine started by other means is still adopted when the shell does not manage one,
    // provided its build is fresh and it either needs no token or one is known. Otherwise the
    // phase becomes Unmanaged and nothing is spawned.
    if (auto health = own_engine_health(app); health && probe::bundled_sidecar_is_fresh_build()) {
      if (!probe::health_requires_local_token(*health) || token_known()) {
        adopt(app, "INFO bundled_sidecar_skip_adopt_healthy");
        return;
      }
      append_sidecar_log_line(app, "WARN bundled_sidecar_skip_token_mismatch");
    }
    supervisor::update(app, [](supervisor::SupervisorSnapshot& s) {
      s.executable_source = ExecutableSource::DevSource;
      s.phase = SupervisorPhase::Unmanaged;
    });
    return;
  }

  lifecycle::reap_bundled_sidecar_if_exited(app);
  const auto list = candidates::bundled_sidecar_candidates_for_launch(app);
  // Decided before the port is probed, so this function does not stop a running engine when there
  // is no executable to replace it.
  if (list.empty()) {
    append_sidecar_log_line(app, "INFO bundled_sidecar_missing");
    supervisor::note_degraded(app, "spawn_failed");
    return;
  }

  // Three cases follow: a closed port leads straight to the launch, an open one with our engine's
  // health answer to adopting or refreshing, and an open one without it to port_foreign.
  const bool port_taken = probe::engine_port_accepts();
  const auto health = port_taken ? own_engine_health(app) : std::nullopt;
  if (port_taken && !health) {
    append_sidecar_log_line(app, "WARN bundled_sidecar_port_foreign_skip");
    supervisor::note_degraded(app, "port_foreign");
    return;
  }

  // Nothing is killed or started once the application is on its way out.
  if (lifecycle::exiting()) return;
  if (health) {
    // Freshness is tested first, so a stale build is replaced even when its token would do. Both
    // refresh branches fall through to the launch below, while adopting returns.
    if (!probe::bundled_sidecar_is_fresh_build()) {
      refresh(app, "INFO bundled_sidecar_stale_refresh");
    } else if (probe::health_requires_local_token(*health) && !token_known()) {
      refresh(app, "INFO bundled_sidecar_token_mismatch_refresh");
    } else {
      dev_hint(fmt::format("{} already healthy; skip bundled start.", loopback_http::kHealthUrl));
      adopt(app, "INFO bundled_sidecar_already_healthy");
      return;
    }
  }
  launch_candidates(app, list);
}

void force_restart_bundled_inner(base::AppHandle& app) {
  if (left_to_other_instance(app)) return;
  if (skip_bundled_asr()) {
    append_sidecar_log_line(app, "INFO bundled_sidecar_skip_env_restart");
    return;
  }
  supervisor::update(app, [](supervisor::SupervisorSnapshot& s) {
    // Stops at the maximum instead of wrapping to 0, so the generation never goes backwards here.
    if (s.launch_generation != UINT64_MAX) ++s.launch_generation;
    s.phase = SupervisorPhase::Stopping;
    s.warmup_completed = false;
  });
  // The port is judged before anything is stopped, so a foreign listener blocks the restart with
  // our own child, if there is one, left as it was.
  const bool accepts = probe::engine_port_accepts();
  const bool ours = accepts && own_engine_health(app).has_value();
  if (accepts && !ours) {
    append_sidecar_log_line(app, "WARN bundled_sidecar_port_foreign_restart_blocked");
    supervisor::note_degraded(app, "port_foreign");
    return;
  }
  with_asr_lifecycle(app, [ours](base::AppHandle& a) {
    // Runs even when the port is closed, since a child may exist without listening yet. The port
    // sweep after it needs `ours`, so it cannot hit a foreign listener found above.
    lifecycle::stop_bundled(a);
    if (!ours) return;
    if (auto killed = port::kill_loopback_listeners_on_port(probe::kEnginePort); !killed)
      append_sidecar_log_line(a, fmt::format("WARN bundled_sidecar_kill_listeners_failed {}", killed.error()));
    else
      append_sidecar_log_line(a, "INFO bundled_sidecar_killed_listeners");
    lifecycle::sleep_unless_exiting(kAfterPortFreed);
  });
  // Called after `with_asr_lifecycle` has returned, not inside its callback. The start probes the
  // port afresh instead of relying on the earlier result.
  try_start_bundled_inner(app);
}

std::expected<void, std::string> restart_loopback_asr(base::AppHandle& app, const DbState& state) {
  if (left_to_other_instance(app)) return std::unexpected(std::string(launch_wait::kOtherInstanceText));
  if (skip_bundled_asr()) {
    return with_bundled_launch(app, [&state](base::AppHandle& a) { return source_dev::restart_source_asr_sidecar(a, state); });
  }
  // Success here means the restart was carried out, not that the engine is healthy; a failed
  // launch shows in the supervisor's phase. The source restart above passes on its own result
  // instead.
  with_bundled_launch(app, force_restart_bundled_inner);
  return {};
}

void write_launch_report(base::AppHandle& app, BundledAsrLaunchReport report) {
  auto state = app.try_state<BundledAsrLaunchState>();
  // Without the launch state there is nowhere to keep the report, and it is dropped silently.
  if (!state) return;
  std::lock_guard lock(state->mutex);
  state->report = std::move(report);
}

// Returns a copy made under the lock, so the caller can read it while another thread writes a new
// report.
BundledAsrLaunchReport bundled_asr_launch_report(BundledAsrLaunchState& state) {
  std::lock_guard lock(state.mutex);
  return state.report;
}

void append_sidecar_log_line(base::AppHandle& app, std::string_view line) {
  // Without the database state there is no data root to log under, so the line is lost and the
  // caller carries on.
  if (auto db = app.try_state<DbState>()) base::desktop_log::append_desktop_log_line(db->app_data_root, line);
}

ExecutableSource executable_source_for(const fs::path& candidate, const std::optional<fs::path>& installed) {
  if (!installed) return ExecutableSource::BundledMedia;
  // The plain comparison comes first because it needs no disk access and so still works when a
  // path cannot be resolved.
  if (std::equal(candidate.begin(), candidate.end(), installed->begin(), installed->end()))
    return ExecutableSource::LrcInstalled;
  std::error_code ec;
  const fs::path canonical_candidate = fs::canonical(candidate, ec);
  if (ec) return ExecutableSource::BundledMedia;
  const fs::path installed_dir = fs::canonical(*installed, ec).parent_path();
  if (ec) return ExecutableSource::BundledMedia;
  // Tests whether the installed executable's folder is a prefix of the candidate, component by
  // component. With /a/rt/engine installed, /a/rt/bin/x matches to the end of /a/rt and counts as
  // installed, while /a/rt2/x differs at rt2 and counts as bundled. Symlinks were resolved above,
  // so two routes to one folder agree.
  auto stop = std::mismatch(installed_dir.begin(), installed_dir.end(), canonical_candidate.begin(),
                            canonical_candidate.end()).first;
  return stop == installed_dir.end() ? ExecutableSource::LrcInstalled : ExecutableSource::BundledMedia;
}

std::expected<void, std::string> restart_engine_if_asked(base::AppHandle& app, bool restart) {
  // Nothing asked for, or an engine the shell does not manage, counts as success without any work.
  if (!restart || skip_bundled_asr()) return {};
  auto restarted = base::blocking_task::run_blocking_task(app, [&app] {
    with_bundled_launch(app, force_restart_bundled_inner);
    return true;
  });
  // The task returns true whatever the launch does, so an error here concerns running the task and
  // not the engine's health.
  if (!restarted) return std::unexpected(restarted.error());
  return {};
}

}  // namespace kerno::engine::bundled::launch
