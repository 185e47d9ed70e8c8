// Following the engine's supervisor between health refreshes: its snapshot is a cheap command
// (no engine request), read every few seconds; a new phase or transition (an idle stop, a lost
// engine, a wake) means the engine's state moved and the health is read again.
import type { SupervisorSnapshot } from "../../ipc/asrTypes";

export const SUPERVISOR_WATCH_INTERVAL_MS = 2_000;

export function supervisorMoved(seen: SupervisorSnapshot, next: SupervisorSnapshot): boolean {
  return seen.runtimeSessionId !== next.runtimeSessionId || seen.phase !== next.phase || seen.lastTransitionMs !== next.lastTransitionMs;
}

// The supervisor still holds a running engine (or does not manage it): a failed health read may
// be a slow answer of a busy engine. In any other phase the failure is the engine's state.
export function supervisorVouchesForEngine(snapshot: SupervisorSnapshot | null): boolean {
  return snapshot === null || snapshot.phase === "ready" || snapshot.phase === "unmanaged";
}
