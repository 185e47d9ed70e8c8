// Pure decisions of the close gate: what leaving, opening or quitting may do.
import type { BusyReason } from "./useProjectCrudController";

export type CloseGateIntent = "app-quit" | "navigate";
export type NavigateGuardDecision = "transcribe-block" | "unsaved-block" | "proceed";
export type OpenFileDecision = "open-guarded" | "noop-same-file-dirty" | "open-direct";
export type LoadProjectDecision = "load-guarded" | "load-same-project-refresh" | "load-direct";

export function isTranscribeBusy(busy: boolean, reason: BusyReason | null): boolean {
  return busy && (reason === "transcribe" || reason === "batch_transcribe");
}

export function decideNavigateGuard(transcribeBusy: boolean, unsaved: boolean): NavigateGuardDecision {
  if (transcribeBusy) return "transcribe-block";
  return unsaved ? "unsaved-block" : "proceed";
}

export function shouldBlockAppClose(transcribeBusy: boolean, unsaved: boolean): boolean {
  return transcribeBusy || unsaved;
}

export function decideOpenFile(openFileId: string | null, targetFileId: string, unsaved: boolean): OpenFileDecision {
  if (openFileId && openFileId !== targetFileId) return "open-guarded";
  if (openFileId === targetFileId && unsaved) return "noop-same-file-dirty";
  return "open-direct";
}

export function decideLoadProject(
  openProjectId: string | null,
  targetProjectId: string,
  unsaved: boolean,
  openFileId: string | null,
): LoadProjectDecision {
  if (openProjectId !== targetProjectId) return "load-guarded";
  return unsaved && openFileId ? "load-same-project-refresh" : "load-direct";
}
