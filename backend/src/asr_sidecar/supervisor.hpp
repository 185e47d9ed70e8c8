/*
 * Holds the engine supervisor's snapshot beside a mutex for it. Constructing the state already
 * creates a session, so the id and times are filled before anyone takes the lock.
 */
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace kerno::asr_sidecar::supervisor {

struct SupervisorSnapshot {
  std::string runtime_session_id;
  std::uint64_t launch_generation = 0;
  std::string phase = "idle";
  std::optional<std::string> source;
  std::int64_t last_transition_ms = 0;
  std::int64_t last_activity_ms = 0;

  // A fresh snapshot for this run of the application.
  static SupervisorSnapshot new_session();
};

struct AsrSupervisorState {
  std::mutex mutex;
  SupervisorSnapshot snapshot = SupervisorSnapshot::new_session();
};

}  // namespace kerno::asr_sidecar::supervisor
