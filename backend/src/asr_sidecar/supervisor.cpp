/*
 * Creates the supervisor's starting snapshot: a new random session id, with both times set from
 * one clock reading so they begin equal.
 */
#include "asr_sidecar/supervisor.hpp"

#include "project/utils.hpp"
#include "utils/uuid.hpp"

namespace kerno::asr_sidecar::supervisor {

SupervisorSnapshot SupervisorSnapshot::new_session() {
  SupervisorSnapshot s;
  s.runtime_session_id = utils::uuid::new_v4();
  s.last_transition_ms = project::utils::now_ms();
  s.last_activity_ms = s.last_transition_ms;
  return s;
}

}  // namespace kerno::asr_sidecar::supervisor
