// Per-file view state in local storage (playhead, selected segment, scroll, zoom) and the
// page-wide slots for capturing it live and restoring it after a file opens.
import { logDesktop, type DesktopLogLevel } from "../log/desktopLog";
import { clampPxPerSec } from "../waveform/viewport/pxPerSec";
import { readStorage, writeStorage } from "../../utils/safeStorage";

export const FILE_VIEW_STATE_KEY_PREFIX = "kerno:file-view-state:v1:";

export type FileViewStateCapture = {
  playheadSec: number;
  selectedSegmentUid: string | null;
  tierScrollLeftPx: number;
  layoutPxPerSec: number;
};
export type FileViewState = FileViewStateCapture & { updatedAtMs: number };

export const FILE_VIEW_RESTORE_SETTLE_MS = 1000;
export const FILE_VIEW_RESUME_PREROLL_SEC = 1;
export const FILE_VIEW_NEAR_END_RESTART_SEC = 2;
// Below this a duration counts as not yet known.
export const KNOWN_DURATION_MIN_SEC = 0.5;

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

function parseStored(raw: string): FileViewState | null {
  try {
    return parseRecord(JSON.parse(raw));
  } catch {
    return null;
  }
}

export function readFileViewState(fileId: string): FileViewState | null {
  if (fileId === "") return null;
  const raw = readStorage(FILE_VIEW_STATE_KEY_PREFIX + fileId);
  if (raw === null) {
    logFileViewState(`[fvsr] read miss file=${fileId} (no saved state)`);
    return null;
  }
  const record = parseStored(raw);
  if (!record) logFileViewState(`[fvsr] read parse-fail file=${fileId} raw=${raw.slice(0, 120)}`);
  else logFileViewState(`[fvsr] read hit file=${fileId} ${describeState(record)}`);
  return record;
}

function recordOf(capture: FileViewStateCapture): FileViewStateCapture {
  return {
    playheadSec: Math.max(0, capture.playheadSec),
    selectedSegmentUid: capture.selectedSegmentUid || null,
    tierScrollLeftPx: Math.max(0, capture.tierScrollLeftPx),
    layoutPxPerSec: clampPxPerSec(capture.layoutPxPerSec),
  };
}

// Whether the stored record already says what the capture says (to the hundredth, as logged).
export function fileViewStateIsStored(fileId: string, capture: FileViewStateCapture): boolean {
  const raw = fileId === "" ? null : readStorage(FILE_VIEW_STATE_KEY_PREFIX + fileId);
  const stored = raw === null ? null : parseStored(raw);
  if (!stored) return false;
  const next = recordOf(capture);
  const same = (a: number, b: number) => a.toFixed(2) === b.toFixed(2);
  return (
    stored.selectedSegmentUid === next.selectedSegmentUid &&
    same(stored.playheadSec, next.playheadSec) &&
    same(stored.tierScrollLeftPx, next.tierScrollLeftPx) &&
    same(stored.layoutPxPerSec, next.layoutPxPerSec)
  );
}

export function writeFileViewState(fileId: string, capture: FileViewStateCapture): void {
  if (fileId === "") return;
  const record: FileViewState = { ...recordOf(capture), updatedAtMs: Date.now() };
  writeStorage(FILE_VIEW_STATE_KEY_PREFIX + fileId, JSON.stringify(record));
  logFileViewState(`[fvsr] write file=${fileId} ${describeState(record)}`);
}

// Where playback resumes without a saved segment: a second before the saved playhead, or the
// start when that was near the end.
export function resolveResumePlayheadSec(
  playheadSec: number,
  durationSec: number,
  prerollSec = FILE_VIEW_RESUME_PREROLL_SEC,
  nearEndSec = FILE_VIEW_NEAR_END_RESTART_SEC,
): number {
  const t = Math.max(0, playheadSec);
  if (!(durationSec > KNOWN_DURATION_MIN_SEC)) return Math.max(0, t - prerollSec);
  if (t >= durationSec - nearEndSec) return 0;
  return Math.min(durationSec, Math.max(0, t - prerollSec));
}

export function resolveRestoreSeekSec(
  playheadSec: number,
  segmentStartSec: number | null | undefined,
  durationSec: number,
  nearEndSec = FILE_VIEW_NEAR_END_RESTART_SEC,
): number {
  if (segmentStartSec == null || !Number.isFinite(segmentStartSec)) {
    return resolveResumePlayheadSec(playheadSec, durationSec, FILE_VIEW_RESUME_PREROLL_SEC, nearEndSec);
  }
  const t = Math.max(0, segmentStartSec);
  if (!(durationSec > KNOWN_DURATION_MIN_SEC)) return t;
  return t >= durationSec - nearEndSec ? 0 : Math.min(t, durationSec);
}

export type FileViewRestorePending = {
  fileId: string;
  state: FileViewState;
  zoomApplied: boolean;
  zoomLayoutSeen: boolean;
  scrollApplied: boolean;
  scrollRetryCount: number;
  selectionApplied: boolean;
  selectionRetryCount: number;
  seekApplied: boolean;
};

let captureFn: (() => FileViewStateCapture | null) | null = null;
let pendingRestore: FileViewRestorePending | null = null;
let settleTimer: ReturnType<typeof setTimeout> | null = null;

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

export function cancelScheduledFileViewRestoreClear(): void {
  if (settleTimer !== null) clearTimeout(settleTimer);
  settleTimer = null;
}

export function armFileViewRestore(fileId: string, state: FileViewState): void {
  cancelScheduledFileViewRestoreClear();
  pendingRestore = {
    fileId,
    state,
    zoomApplied: false,
    zoomLayoutSeen: false,
    scrollApplied: false,
    scrollRetryCount: 0,
    selectionApplied: false,
    selectionRetryCount: 0,
    seekApplied: false,
  };
}

// The pending restore record of that file (its flags are updated in place by the restore steps).
export function peekFileViewRestorePendingForFile(fileId: string): FileViewRestorePending | null {
  return pendingRestore?.fileId === fileId ? pendingRestore : null;
}

export function peekFileViewRestoreForFile(fileId: string): FileViewState | null {
  return peekFileViewRestorePendingForFile(fileId)?.state ?? null;
}

export function clearFileViewRestore(): void {
  cancelScheduledFileViewRestoreClear();
  pendingRestore = null;
}

const settled = (p: FileViewRestorePending | null, fileId: string) => p !== null && p.fileId === fileId && p.scrollApplied && p.seekApplied;

// Drops the restore once its reveal and seek have both held for the settle window.
export function scheduleClearFileViewRestoreWhenSettled(fileId: string, settleMs = FILE_VIEW_RESTORE_SETTLE_MS): void {
  if (!settled(pendingRestore, fileId)) return;
  cancelScheduledFileViewRestoreClear();
  settleTimer = setTimeout(() => {
    settleTimer = null;
    if (settled(pendingRestore, fileId)) pendingRestore = null;
  }, settleMs);
}

export const shouldSuppressSegmentSelectSeekForFileViewRestore = () => pendingRestore !== null;

// Saves the view state of the file being left; nothing when the view cannot tell it.
export function persistLeavingFileViewState(fileId: string | null): void {
  logFileViewState(`[fvsr] persistLeaving file=${fileId ?? "null"}`);
  if (!fileId) return;
  const capture = captureFileViewStateNow();
  if (capture) writeFileViewState(fileId, capture);
}
