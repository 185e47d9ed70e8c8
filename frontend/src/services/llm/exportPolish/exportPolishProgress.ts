// The export polish's batch progress from the backend's "export-polish-progress" events, while
// the application is busy polishing inside the desktop shell.
import { useEffect, useState } from "react";
import { listen } from "../../../ipc/core";
import { isShellRuntime } from "../../../ipc/runtime";

export type ExportPolishProgress = { batch: number; total: number };

export const EXPORT_POLISH_PROGRESS_EVENT = "export-polish-progress";

export function parseExportPolishProgress(payload: unknown): ExportPolishProgress | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { batch, total } = payload as Record<string, unknown>;
  if (typeof batch !== "number" || typeof total !== "number" || !(batch >= 1) || !(total >= 1)) return null;
  return { batch, total };
}

export const exportPolishBatchLabel = (p: ExportPolishProgress | null): string | undefined => (p && p.total > 1 ? `批次 ${p.batch} / ${p.total}` : undefined);

export function useExportPolishProgress(active: boolean): ExportPolishProgress | null {
  const [progress, setProgress] = useState<ExportPolishProgress | null>(null);
  useEffect(() => {
    setProgress(null);
    if (!active || !isShellRuntime()) return;
    let ended = false;
    let unlisten: (() => Promise<void>) | null = null;
    void listen<unknown>(EXPORT_POLISH_PROGRESS_EVENT, (event) => {
      const next = parseExportPolishProgress(event.payload);
      if (next && !ended) setProgress(next);
    }).then((stop) => {
      if (ended) void stop();
      else unlisten = stop;
    }, () => undefined); // no progress to show; the polish itself still reports its end
    return () => {
      ended = true;
      void unlisten?.();
    };
  }, [active]);
  return progress;
}
