// Per-file view state in local storage (playhead, selected segment, scroll, zoom) and the
// page-wide slots for capturing it live and restoring it after a file opens.
import { logDesktop, type DesktopLogLevel } from "./log/desktopLog";
import { readStorage, writeStorage } from "../utils/safeStorage";

export const FILE_VIEW_STATE_KEY_PREFIX = "kerno:file-view-state:v1:";

export type FileViewStateCapture = {
  playheadSec: number;
  selectedSegmentUid: string | null;
  tierScrollLeftPx: number;
  layoutPxPerSec: number;
};
export type FileViewState = FileViewStateCapture & { updatedAtMs: number };

const MIN_PX_PER_SEC = 0.05;
const MAX_PX_PER_SEC = 480;
const DEFAULT_PX_PER_SEC = 56;

export function clampPxPerSec(value: number): number {
  if (!Number.isFinite(value)) return DEFAULT_PX_PER_SEC;
  return Math.min(MAX_PX_PER_SEC, Math.max(MIN_PX_PER_SEC, value));
}

export function logFileViewState(message: string, level: DesktopLogLevel = "INFO"): void {
  void logDesktop(level, message);
}

function describeState(s: FileViewStateCapture): string {
  return `playhead=${s.playheadSec.toFixed(2)} scroll=${s.tierScrollLeftPx.toFixed(2)} px/s=${s.layoutPxPerSec.toFixed(2)} uid=${s.selectedSegmentUid ?? "null"}`;
}

const finiteAtLeastZero = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v >= 0;

function parseRecord(raw: unknown): FileViewState | null {
  if (typeof raw !== "object" || raw === null) return null;
  const r = raw as Record<string, unknown>;
  const uid = r.selectedSegmentUid;
  const zoom = r.layoutPxPerSec;
  if (!finiteAtLeastZero(r.playheadSec) || !finiteAtLeastZero(r.tierScrollLeftPx)) return null;
  if (!(uid === null || (typeof uid === "string" && uid !== ""))) return null;
  if (typeof zoom !== "number" || !Number.isFinite(zoom) || zoom <= 0) return null;
  if (typeof r.updatedAtMs !== "number" || !Number.isFinite(r.updatedAtMs)) return null;
  return {
    playheadSec: r.playheadSec,
    selectedSegmentUid: uid,
    tierScrollLeftPx: r.tierScrollLeftPx,
    layoutPxPerSec: clampPxPerSec(zoom),
    updatedAtMs: r.updatedAtMs,
  };
}

export function readFileViewState(fileId: string): FileViewState | null {
  if (fileId === "") return null;
  const raw = readStorage(FILE_VIEW_STATE_KEY_PREFIX + fileId);
  if (raw === null) {
    logFileViewState(`[fvsr] read miss file=${fileId} (no saved state)`);
    return null;
  }
  let record: FileViewState | null = null;
  try {
    record = parseRecord(JSON.parse(raw));
  } catch {
    record = null;
  }
  if (!record) logFileViewState(`[fvsr] read parse-fail file=${fileId} raw=${raw.slice(0, 120)}`);
  else logFileViewState(`[fvsr] read hit file=${fileId} ${describeState(record)}`);
  return record;
}

export function writeFileViewState(fileId: string, capture: FileViewStateCapture): void {
  if (fileId === "") return;
  const record: FileViewState = {
    playheadSec: Math.max(0, capture.playheadSec),
    selectedSegmentUid: capture.selectedSegmentUid || null,
    tierScrollLeftPx: Math.max(0, capture.tierScrollLeftPx),
    layoutPxPerSec: clampPxPerSec(capture.layoutPxPerSec),
    updatedAtMs: Date.now(),
  };
  writeStorage(FILE_VIEW_STATE_KEY_PREFIX + fileId, JSON.stringify(record));
  logFileViewState(`[fvsr] write file=${fileId} ${describeState(record)}`);
}

let captureFn: (() => FileViewStateCapture | null) | null = null;
let pendingRestore: { fileId: string; state: FileViewState } | null = null;

export function registerFileViewStateCapture(fn: (() => FileViewStateCapture | null) | null): void {
  captureFn = fn;
}

export function captureFileViewStateNow(): FileViewStateCapture | null {
  if (!captureFn) {
    logFileViewState("[fvsr] captureNow: no captureFn registered", "WARN");
    return null;
  }
  try {
    const capture = captureFn();
    if (!capture) logFileViewState("[fvsr] captureNow: captureFn returned null", "WARN");
    return capture;
  } catch (error) {
    logFileViewState(`[fvsr] captureNow threw: ${error instanceof Error ? error.message : String(error)}`, "ERROR");
    return null;
  }
}

export function armFileViewRestore(fileId: string, state: FileViewState): void {
  pendingRestore = { fileId, state };
}

export function peekFileViewRestoreForFile(fileId: string): FileViewState | null {
  return pendingRestore?.fileId === fileId ? pendingRestore.state : null;
}

export function clearFileViewRestore(): void {
  pendingRestore = null;
}

// Saves the view state of the file being left; nothing when the view cannot tell it.
export function persistLeavingFileViewState(fileId: string | null): void {
  logFileViewState(`[fvsr] persistLeaving file=${fileId ?? "null"}`);
  if (!fileId) return;
  const capture = captureFileViewStateNow();
  if (capture) writeFileViewState(fileId, capture);
}
