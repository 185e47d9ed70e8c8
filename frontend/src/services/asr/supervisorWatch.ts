// Following the engine's supervisor between health refreshes: its snapshot is a cheap command
// (no engine request), read every few seconds; a new phase or transition (an idle stop, a lost
// engine, a wake) means the engine's state moved and the health is read again.
import type { SupervisorSnapshot } from "../../ipc/asrTypes";

export const SUPERVISOR_WATCH_INTERVAL_MS = 2_000;

export function supervisorMoved(seen: SupervisorSnapshot, next: SupervisorSnapshot): boolean {
  return seen.runtimeSessionId !== next.runtimeSessionId || seen.phase !== next.phase || seen.lastTransitionMs !== next.lastTransitionMs;
}

// Phases in which the supervisor holds no engine and is not bringing one up.
const NO_ENGINE_PHASES: ReadonlySet<string> = new Set(["idle", "stopped", "degraded"]);

// The supervisor holds a running engine, is (re)starting one, or does not manage it: a failed
// health read may be a slow answer or a restart under way. Once it holds none (stopped for
// idleness, lost, never started) the failure is the engine's state.
export function supervisorVouchesForEngine(snapshot: SupervisorSnapshot | null): boolean {
  return snapshot === null || !NO_ENGINE_PHASES.has(snapshot.phase);
}
