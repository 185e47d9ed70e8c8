// Transcribes every audio file of the open project one after another through the job controller,
// skipping files that already have text, with a row per file in the batch dialog.
import { useCallback, useRef, useState } from "react";
import { loadFile } from "../ipc/fileApi";
import type { FileSummary } from "../ipc/projectTypes";
import {
  BATCH_DOUBTFUL_DETAIL,
  BATCH_SKIPPED_HAS_TEXT,
  batchSummaryNotes,
  buildBatchQueueItems,
  type BatchFileNotes,
  isTranscribableFile,
  markBatchQueueStopped,
  summarizeBatchQueue,
  type BatchQueueItem,
} from "../services/transcribe/batchQueue";
import { errorMessage } from "../services/transcribe/transcribeJob";
import { readStoredTranscribeSource } from "../services/transcribe/transcribeSource";
import { pushBatchTranscribeSummaryActivity } from "../services/ui/pushActivity";
import { toast } from "../services/ui/toast";
import type { ExecuteTranscribeOptions, ExecuteTranscribeResult } from "./useTranscribeJobController";
import type { BusyReason } from "./useProjectCrudController";

export type BatchQueueDeps = {
  projectId: string | null;
  projectName: string;
  files: readonly FileSummary[];
  busy: boolean;
  beginBusy: (reason: BusyReason) => void;
  endBusy: () => void;
  hasUnsavedChanges: () => boolean;
  openFileUnguarded: (fileId: string) => Promise<void>;
  executeTranscribeForBatch: (options: ExecuteTranscribeOptions) => Promise<ExecuteTranscribeResult>;
  cancelTranscribe: () => Promise<void>;
  localPreflight: () => string | null;
  softWakeBeforeLocal: () => Promise<void>;
  setError: (text: string) => void;
  refreshProjectHub: (projectId: string) => Promise<void>;
};

class BatchStopped extends Error {}

export function useBatchTranscribeQueue(deps: BatchQueueDeps) {
  const [batchQueueOpen, setBatchQueueOpen] = useState(false);
  const [batchQueueItems, setItems] = useState<BatchQueueItem[]>([]);
  const [batchTranscribeRunning, setRunning] = useState(false);
  const live = useRef(deps);
  live.current = deps;
  const cancelRequested = useRef(false);
  const running = useRef(false);
  const waiters = useRef<(() => void)[]>([]);
  const itemsRef = useRef<BatchQueueItem[]>([]);
  const publish = (next: BatchQueueItem[]) => {
    itemsRef.current = next;
    setItems(next);
  };
  const patch = (fileId: string, change: Partial<BatchQueueItem>) =>
    publish(itemsRef.current.map((i) => (i.fileId === fileId ? { ...i, ...change } : i)));

  const startBatchTranscribe = useCallback(async () => {
    const d = live.current;
    if (!d.projectId) return;
    if (d.busy || running.current) {
      toast.error("当前有任务进行中，请稍后再试。");
      return;
    }
    if (d.hasUnsavedChanges()) {
      toast.error("请先保存当前语段修改，再开始批量转写。");
      return;
    }
    if (readStoredTranscribeSource() === "local") {
      await d.softWakeBeforeLocal().catch(() => undefined);
      const block = d.localPreflight();
      if (block) {
        d.setError(block);
        return;
      }
    }
    const items = buildBatchQueueItems(d.files);
    if (items.length === 0) return;
    const projectId = d.projectId;
    cancelRequested.current = false;
    publish(items);
    setBatchQueueOpen(true);
    running.current = true;
    setRunning(true);
    d.beginBusy("batch_transcribe");
    const checkpoint = () => {
      if (cancelRequested.current) throw new BatchStopped();
    };
    let stopped = false;
    const finished: BatchFileNotes[] = [];
    try {
      for (const item of items) {
        try {
          checkpoint();
          patch(item.fileId, { status: "running" });
          const file = await loadFile(item.fileId);
          checkpoint();
          if ((file.segments ?? []).some((s) => s.text.trim() !== "")) {
            patch(item.fileId, { status: "skipped", detail: BATCH_SKIPPED_HAS_TEXT });
            continue;
          }
          await live.current.openFileUnguarded(item.fileId);
          checkpoint();
          const result = await live.current.executeTranscribeForBatch({ batchChild: true, fileId: item.fileId, suppressUserToasts: true });
          checkpoint();
          if (result.ok) {
            finished.push(result);
            patch(item.fileId, result.doubtful ? { status: "done", detail: BATCH_DOUBTFUL_DETAIL } : { status: "done" });
          } else patch(item.fileId, { status: "failed", detail: result.message });
        } catch (error) {
          if (error instanceof BatchStopped || cancelRequested.current) {
            stopped = true;
            break;
          }
          patch(item.fileId, { status: "failed", detail: errorMessage(error) });
        }
      }
      if (stopped) publish(markBatchQueueStopped(itemsRef.current));
      const summary = summarizeBatchQueue(itemsRef.current);
      const hub = () => void live.current.refreshProjectHub(projectId);
      pushBatchTranscribeSummaryActivity({
        projectId,
        projectLabel: live.current.projectName.trim() || projectId,
        done: summary.done,
        skipped: summary.skipped,
        failed: summary.failed,
        stopped,
        failedFiles: itemsRef.current.filter((i) => i.status === "failed").map((i) => ({ fileId: i.fileId, fileName: i.fileName, detail: i.detail })),
        notes: batchSummaryNotes(finished),
        doubtful: finished.some((f) => f.doubtful),
        openHub: hub,
      });
      await live.current.refreshProjectHub(projectId).catch(() => undefined);
    } finally {
      cancelRequested.current = false;
      running.current = false;
      setRunning(false);
      live.current.endBusy();
      for (const resolve of waiters.current.splice(0)) resolve();
    }
  }, []);

  const cancelBatchTranscribe = useCallback(async () => {
    if (!running.current) return;
    cancelRequested.current = true;
    await live.current.cancelTranscribe();
    if (running.current) await new Promise<void>((resolve) => waiters.current.push(resolve));
  }, []);

  const closeBatchQueueDialog = useCallback(() => {
    if (!running.current) setBatchQueueOpen(false);
  }, []);

  const batchTranscribableCount = deps.files.filter(isTranscribableFile).length;
  return {
    batchQueueOpen,
    batchQueueItems,
    batchTranscribeRunning,
    batchTranscribableCount,
    canStartBatchTranscribe: batchTranscribableCount > 0 && !deps.busy && !deps.hasUnsavedChanges(),
    startBatchTranscribe,
    cancelBatchTranscribe,
    closeBatchQueueDialog,
  };
}

export type BatchTranscribeQueue = ReturnType<typeof useBatchTranscribeQueue>;
