// A press on a navigation control while the workspace is busy is never dropped: during a
// transcription it acts at once (leaving meets the transcription's block dialog), during any other
// busy spell once that ends (a newer press of the same kind replaces one still waiting).
import { isTranscribeBusy } from "./closeGateDecision";
import type { RunWhenIdle } from "./useProjectBusyState";
import type { BusyReason } from "./useProjectCrudController";

export type NavigationPressWorkspace = { busy: boolean; busyReason: BusyReason | null; runWhenIdle: RunWhenIdle };

export function navigationPress(c: NavigationPressWorkspace, kind: string, action: () => void): () => void {
  return () => {
    if (isTranscribeBusy(c.busy, c.busyReason)) action();
    else void c.runWhenIdle(kind, action);
  };
}
