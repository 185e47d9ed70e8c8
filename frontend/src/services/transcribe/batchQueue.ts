// The batch queue's pure parts: which files it takes, in which order, and how its rows add up.
import type { FileSummary } from "../../ipc/projectTypes";

export type BatchQueueStatus = "pending" | "running" | "done" | "failed" | "skipped";
export type BatchQueueItem = { fileId: string; fileName: string; status: BatchQueueStatus; detail?: string };

export const BATCH_SKIPPED_HAS_TEXT = "已有语段，已跳过";
export const BATCH_STOPPED_DETAIL = "已停止";
export const BATCH_UNPROCESSED_DETAIL = "未处理（已停止）";
export const BATCH_DOUBTFUL_DETAIL = "完成 · 多数语段置信度低，请核对";

// What a finished file adds to the batch summary (see the single run's finishing toast).
export type BatchFileNotes = { skippedInput: readonly string[]; doubtful: boolean };

// The notes of the summary: each left-out input once, and how many files came back mostly
// low-confidence.
export function batchSummaryNotes(files: readonly BatchFileNotes[]): string[] {
  const skipped = [...new Set(files.flatMap((f) => f.skippedInput))];
  const doubtful = files.filter((f) => f.doubtful).length;
  return doubtful > 0 ? [...skipped, `${doubtful} 个文件多数语段识别置信度低，已在列表中标出：请对照原声核对。`] : skipped;
}

export const isTranscribableFile = (f: Pick<FileSummary, "file_type">) => f.file_type === "paired" || f.file_type === "audio_only";

export function buildBatchQueueItems(files: readonly FileSummary[]): BatchQueueItem[] {
  return files
    .filter(isTranscribableFile)
    .sort((a, b) => b.updated_at_ms - a.updated_at_ms)
    .map((f) => ({ fileId: f.id, fileName: f.name, status: "pending" }));
}

export function summarizeBatchQueue(items: readonly BatchQueueItem[]) {
  const count = (...s: BatchQueueStatus[]) => items.filter((i) => s.includes(i.status)).length;
  return { done: count("done"), failed: count("failed"), skipped: count("skipped"), pending: count("pending", "running") };
}

// A stop turns the running row into a failure and every waiting row into a skip.
export function markBatchQueueStopped(items: readonly BatchQueueItem[]): BatchQueueItem[] {
  return items.map((i) =>
    i.status === "running"
      ? { ...i, status: "failed", detail: BATCH_STOPPED_DETAIL }
      : i.status === "pending"
        ? { ...i, status: "skipped", detail: BATCH_UNPROCESSED_DETAIL }
        : i,
  );
}

export type FileTranscribeState = { kind: "running"; percent: number | null } | { kind: "queued" };

export type WorkspaceTranscribeView = {
  busy: boolean;
  busyReason: string | null;
  currentFileId: string | null;
  transcribeProgress: { windowIndex: number; windowCount: number } | null;
  batchTranscribeRunning: boolean;
  batchQueueItems: readonly BatchQueueItem[];
};

// What a file's stage meter shows while transcriptions run: the open file's run, or its place in the queue.
export function fileTranscribeState(w: WorkspaceTranscribeView, fileId: string): FileTranscribeState | null {
  const transcribing = w.busy && (w.busyReason === "transcribe" || w.busyReason === "batch_transcribe");
  if (transcribing && w.currentFileId === fileId && (w.busyReason === "transcribe" || w.batchQueueItems.some((i) => i.fileId === fileId && i.status === "running"))) {
    const p = w.transcribeProgress;
    return { kind: "running", percent: p && p.windowCount > 1 ? Math.min(100, Math.max(0, (p.windowIndex / p.windowCount) * 100)) : null };
  }
  if (w.batchTranscribeRunning && w.batchQueueItems.some((i) => i.fileId === fileId && i.status === "pending")) return { kind: "queued" };
  return null;
}
