// The export polish's batch progress from the backend's "export-polish-progress" events, while
// the application is busy polishing inside the desktop shell.
import { useEffect, useState } from "react";
import { listen } from "../ipc/core";
import { isShellRuntime } from "../ipc/runtime";
import { EXPORT_POLISH_PROGRESS_EVENT, parseExportPolishProgress, type ExportPolishProgress } from "../services/llm/exportPolish/exportPolishProgress";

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
