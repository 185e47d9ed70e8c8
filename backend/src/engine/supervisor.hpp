#pragma once
// The supervisor snapshot: the one record of what the application knows about the local
// engine. Every update also refreshes the launch report derived from it.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/handle.hpp"
#include "engine/bundled/launch.hpp"
#include "engine/probe.hpp"
#include "utils/json.hpp"

namespace kerno::engine::supervisor {

enum class SupervisorPhase { Idle, Unmanaged, Probing, Stopping, Spawning, Warming, Ready, Degraded, Stopped };
enum class ExecutableSource { None, BundledMedia, LrcInstalled, DevSource, ExternalListener };

void to_json(Json& j, SupervisorPhase phase);
void to_json(Json& j, ExecutableSource source);

struct SupervisorSnapshot {
  std::string runtime_session_id;
  std::uint64_t launch_generation = 0;
  SupervisorPhase phase = SupervisorPhase::Idle;
  ExecutableSource executable_source = ExecutableSource::None;
  std::optional<std::uint32_t> managed_child_pid;
  std::uint16_t loopback_port = probe::kEnginePort;
  std::optional<probe::AsrPortStatus> port_status;
  bool health_fresh = false;
  bool local_token_managed = false;
  std::uint64_t last_transition_ms = 0;
  std::optional<std::string> last_error_code;
  std::optional<std::string> active_executable;
  bool warmup_completed = false;
  std::uint64_t last_activity_ms = 0;
  std::optional<std::string> prepare_phase;
  std::optional<std::string> prepare_job_id;
  std::optional<std::string> lrc_install_phase;

  // A fresh snapshot for this run of the application.
  static SupervisorSnapshot new_session();
};

void to_json(Json& j, const SupervisorSnapshot& s);

struct AsrSupervisorState {
  std::mutex mutex;
  SupervisorSnapshot snapshot = SupervisorSnapshot::new_session();
};

// Unix milliseconds, 0 before 1970.
std::uint64_t unix_now_ms();

// Changes the stored snapshot under its lock; `stamp` sets lastTransitionMs, `sync`
// refreshes the launch report (still under the lock). Nothing without the state.
void update(base::AppHandle& app, const std::function<void(SupervisorSnapshot&)>& change, bool stamp = true,
            bool sync = true);

void set_phase(base::AppHandle& app, SupervisorPhase phase);
void note_degraded(base::AppHandle& app, std::string code);
// Records the code; the phase is unchanged.
void note_error(base::AppHandle& app, std::string code);
// Ready, adopted from a listener found running.
void note_ready_adopted(base::AppHandle& app);
void note_warmup_done(base::AppHandle& app);
void refresh_health_flags(base::AppHandle& app);

// A copy of the stored snapshot, or a fresh one when the state is not registered.
SupervisorSnapshot snapshot(base::AppHandle& app);

// The Chinese explanation of a failure code (unknown codes are shown as they are).
std::string failure_detail(std::string_view code);
bundled::launch::BundledAsrLaunchReport derive_launch_report(const SupervisorSnapshot& s);
void sync_launch_report(base::AppHandle& app, const SupervisorSnapshot& s);

// Fills the preparation and runtime-install fields of a copy about to be reported.
void enrich_supervisor_artifact_jobs(SupervisorSnapshot& copy, base::AppHandle& app);

// The watchdog's health check; false when it has just marked the engine degraded.
bool watchdog_tick(base::AppHandle& app);

// Command "asr_supervisor_snapshot".
SupervisorSnapshot asr_supervisor_snapshot(AsrSupervisorState& state);

}  // namespace kerno::engine::supervisor
