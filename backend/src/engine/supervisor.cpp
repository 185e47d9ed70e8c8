/*
 * Keeps the shared snapshot of the local engine and derives its JSON form, the launch report and
 * the failure texts from it. Changes go through update, which applies them under the state's
 * mutex; the watchdog's recovery step takes that lock itself. Health and token lookups are made
 * before locking, so the mutex is not held during them. The watchdog moves the phase between Ready
 * and Degraded as /health goes and comes back, and readers receive copies.
 */
#include "engine/supervisor.hpp"

#include <algorithm>

#include "engine/bundled/lifecycle.hpp"
#include "engine/local_token.hpp"
#include "engine/loopback_http.hpp"
#include "engine/runtime/installer/progress.hpp"
#include "engine/warm.hpp"
#include "storage/queries.hpp"
#include "utils/uuid.hpp"

namespace kerno::engine::supervisor {

void to_json(Json& j, SupervisorPhase phase) {
  // Indexed by the enum value, so the order must match SupervisorPhase: Warming is 5 and gives
  // "warming". A phase added without its string here would pick a wrong name or read past the end.
  static constexpr const char* names[] = {"idle",     "unmanaged", "probing",  "stopping", "spawning",
                                          "warming",  "ready",     "degraded", "stopped"};
  j = names[static_cast<int>(phase)];
}

void to_json(Json& j, ExecutableSource source) {
  // The same rule ties this list to ExecutableSource: DevSource is 3 and gives "dev_source".
  static constexpr const char* names[] = {"none", "bundled_media", "lrc_installed", "dev_source",
                                          "external_listener"};
  j = names[static_cast<int>(source)];
}

// A negative clock value would wrap to a huge number in the unsigned cast, so it is raised to 0
// first.
std::uint64_t unix_now_ms() { return static_cast<std::uint64_t>(std::max<std::int64_t>(0, storage::queries::now_ms())); }

SupervisorSnapshot SupervisorSnapshot::new_session() {
  SupervisorSnapshot s;
  s.runtime_session_id = utils::uuid::new_v4();
  s.last_transition_ms = unix_now_ms();
  s.last_activity_ms = s.last_transition_ms;
  return s;
}

void to_json(Json& j, const SupervisorSnapshot& s) {
  j = Json::object();
  j["runtimeSessionId"] = s.runtime_session_id;
  j["launchGeneration"] = s.launch_generation;
  j["phase"] = s.phase;
  j["executableSource"] = s.executable_source;
  put_if_present(j, "managedChildPid", s.managed_child_pid);
  j["loopbackPort"] = s.loopback_port;
  put_if_present(j, "portStatus", s.port_status);
  j["healthFresh"] = s.health_fresh;
  j["localTokenManaged"] = s.local_token_managed;
  j["lastTransitionMs"] = s.last_transition_ms;
  put_if_present(j, "lastErrorCode", s.last_error_code);
  put_if_present(j, "activeExecutable", s.active_executable);
  j["warmupCompleted"] = s.warmup_completed;
  j["lastActivityMs"] = s.last_activity_ms;
  put_if_present(j, "preparePhase", s.prepare_phase);
  put_if_present(j, "prepareJobId", s.prepare_job_id);
  put_if_present(j, "lrcInstallPhase", s.lrc_install_phase);
}

// The callback runs with the mutex held and the mutex is not recursive, so it must not call update
// or snapshot on the same app.
void update(base::AppHandle& app, const std::function<void(SupervisorSnapshot&)>& change, bool stamp, bool sync) {
  auto state = app.try_state<AsrSupervisorState>();
  if (!state) return;
  std::lock_guard lock(state->mutex);
  // Read before the change to tell reaching Ready from staying there: Warming to Ready resets
  // last_activity_ms, Ready to Ready leaves it.
  const bool was_ready = state->snapshot.phase == SupervisorPhase::Ready;
  change(state->snapshot);
  const std::uint64_t now = unix_now_ms();
  if (stamp) state->snapshot.last_transition_ms = now;
  // An engine that has just become ready counts as used: the idle clock starts again here.
  if (!was_ready && state->snapshot.phase == SupervisorPhase::Ready) state->snapshot.last_activity_ms = now;
  // Done inside the lock so that two updates cannot write their reports in the opposite order to
  // their changes.
  if (sync) sync_launch_report(app, state->snapshot);
}

void set_phase(base::AppHandle& app, SupervisorPhase phase) {
  update(app, [phase](SupervisorSnapshot& s) { s.phase = phase; });
}

// Phase and code change in one update, so no reader sees Degraded paired with an older code.
void note_degraded(base::AppHandle& app, std::string code) {
  update(app, [&code](SupervisorSnapshot& s) {
    s.phase = SupervisorPhase::Degraded;
    s.last_error_code = code;
  });
}

// The launch report still changes: its detail comes from the code, and a Stopped engine with a
// code no longer counts as a success.
void note_error(base::AppHandle& app, std::string code) {
  update(app, [&code](SupervisorSnapshot& s) { s.last_error_code = code; });
}

// The child id is cleared because an adopted listener is not a child managed here, and the old
// error code is dropped so that the report shows success without a detail.
void note_ready_adopted(base::AppHandle& app) {
  const bool fresh = probe::bundled_sidecar_is_fresh_build();
  const bool token_known = local_token::resolve_local_token_for_request().has_value();
  update(app, [&](SupervisorSnapshot& s) {
    s.phase = SupervisorPhase::Ready;
    s.executable_source = ExecutableSource::ExternalListener;
    s.managed_child_pid.reset();
    s.health_fresh = fresh;
    s.local_token_managed = token_known;
    s.last_error_code.reset();
  });
}

// Skips the launch report, which does not depend on warmup_completed.
void note_warmup_done(base::AppHandle& app) {
  update(app, [](SupervisorSnapshot& s) { s.warmup_completed = true; }, true, false);
}

// Neither stamps nor syncs: the phase does not change and the launch report uses neither flag.
void refresh_health_flags(base::AppHandle& app) {
  const bool fresh = probe::bundled_sidecar_is_fresh_build();
  const bool token_known = local_token::resolve_local_token_for_request().has_value();
  update(
      app,
      [&](SupervisorSnapshot& s) {
        s.health_fresh = fresh;
        s.local_token_managed = token_known;
      },
      false, false);
}

SupervisorSnapshot snapshot(base::AppHandle& app) {
  auto state = app.try_state<AsrSupervisorState>();
  // Without the state each call builds its own session, so the session id differs from call to
  // call.
  if (!state) return SupervisorSnapshot::new_session();
  std::lock_guard lock(state->mutex);
  return state->snapshot;
}

std::string failure_detail(std::string_view code) {
  if (code == "spawn_failed") return "无法启动内置侧车可执行文件。";
  if (code == "port_foreign") return "8741 端口被其他程序占用。";
  if (code == "health_timeout")
    return "已尝试启动安装包内的推理侧车，但在等待时间内未收到 /health 成功响应（若同时存在 CUDA 与 CPU "
           "包，可能均已失败）。请确认本机 8741 端口未被其他 kerno-asr 占用；可设置 KERNO_SKIP_BUNDLED_ASR=1 "
           "后手动启动 ASR，或使用「导出诊断包」查看更多信息。";
  if (code == "health_lost") return "侧车曾就绪但后续 /health 不可用。";
  if (code == "asr_warmup_failed") return "侧车预热失败（不影响空闲回收后的再次启动）。";
  return std::string(code);
}

bundled::launch::BundledAsrLaunchReport derive_launch_report(const SupervisorSnapshot& s) {
  bundled::launch::BundledAsrLaunchReport report;
  switch (s.phase) {
    case SupervisorPhase::Stopping:
    case SupervisorPhase::Spawning:
    case SupervisorPhase::Warming:
    case SupervisorPhase::Degraded:
      report.attempted = true;
      break;
    case SupervisorPhase::Ready:
      report.attempted = report.success = true;
      break;
    case SupervisorPhase::Stopped:
      // A stopped engine counts as launched well only if its source is known and no error is
      // recorded. BundledMedia without a code gives true for both fields; with "spawn_failed" both
      // are false and the detail is filled below.
      report.attempted = report.success = s.executable_source != ExecutableSource::None && !s.last_error_code;
      break;
    case SupervisorPhase::Idle:
    case SupervisorPhase::Unmanaged:
    case SupervisorPhase::Probing:
      break;
  }
  if (s.last_error_code) report.detail = failure_detail(*s.last_error_code);
  return report;
}

void sync_launch_report(base::AppHandle& app, const SupervisorSnapshot& s) {
  bundled::launch::write_launch_report(app, derive_launch_report(s));
}

// Makes an HTTP request, so it belongs on a copy, outside the state's mutex.
void enrich_supervisor_artifact_jobs(SupervisorSnapshot& copy, base::AppHandle& app) {
  const std::string installer_phase = runtime::installer::progress::install_progress(app).phase;
  // An empty, "idle" or "installed" phase leaves the field as the copy had it.
  if (!installer_phase.empty() && installer_phase != "idle" && installer_phase != "installed")
    copy.lrc_install_phase = installer_phase;
  auto status = loopback_http::loopback_get_json(loopback_http::kPrepareStatusUrl);
  // Without a JSON object the preparation fields stay untouched, while the install phase set above
  // is kept.
  if (!status || !status->is_object()) return;
  auto phase = status->find("phase");
  if (phase != status->end() && phase->is_string() && !phase->get_ref<const std::string&>().empty() &&
      *phase != "idle") {
    const std::string& text = phase->get_ref<const std::string&>();
    if (text == "running") {
      // A reported "running" is passed on only if the probe agrees that the job is active;
      // otherwise it becomes "stale".
      copy.prepare_phase = probe::prepare_status_json_is_active_running(*status) ? "running" : "stale";
    } else {
      copy.prepare_phase = text;
    }
  }
  // Read independently of the phase, so an idle status that still names a job fills the job id.
  auto job = status->find("job_id");
  if (job != status->end() && job->is_string() && !job->get_ref<const std::string&>().empty())
    copy.prepare_job_id = job->get<std::string>();
}

bool watchdog_tick(base::AppHandle& app) {
  // Comes before the snapshot is copied, so whatever it changes in the stored state is seen by the
  // checks below.
  bundled::lifecycle::reap_bundled_sidecar_if_exited(app);
  const SupervisorSnapshot before = snapshot(app);
  const bool healthy = probe::kerno_asr_health().has_value();
  if (before.phase == SupervisorPhase::Ready && !healthy) {
    // While a model is being prepared or warmed up, a missed health answer is not taken as a loss;
    // the phase stays Ready and a later tick decides.
    if (probe::loopback_model_prepare_running() || warm::WARMUP_IN_FLIGHT.load(std::memory_order_relaxed))
      return true;
    note_degraded(app, "health_lost");
    return false;
  }
  // Only a degradation caused by lost health is undone here. One with "spawn_failed", for
  // instance, stays even if /health answers.
  if (healthy && before.phase == SupervisorPhase::Degraded && before.last_error_code == "health_lost") {
    if (auto state = app.try_state<AsrSupervisorState>()) {
      std::lock_guard lock(state->mutex);
      SupervisorSnapshot& s = state->snapshot;
      // Checked again under the lock because the phase may have moved since the copy was taken: a
      // restart that has set Stopping must not be overwritten with Ready.
      if (s.phase == SupervisorPhase::Degraded && s.last_error_code == "health_lost") {
        s.phase = SupervisorPhase::Ready;
        s.last_error_code.reset();
        s.last_transition_ms = unix_now_ms();
        sync_launch_report(app, s);
      }
    }
  }
  // Also reached when the engine was already degraded and is still silent, so false marks only the
  // tick that made the change.
  return true;
}

SupervisorSnapshot asr_supervisor_snapshot(AsrSupervisorState& state) {
  // The return value is copied before the guard releases the lock, so it cannot mix two updates.
  std::lock_guard lock(state.mutex);
  return state.snapshot;
}

}  // namespace kerno::engine::supervisor
