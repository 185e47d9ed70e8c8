// One pending question "which recording does this transcript belong to", settled by the dialog.
import { useCallback, useRef, useState } from "react";
import type { FileSummary } from "../ipc/projectTypes";
import type { AttachImportTargetPrompt } from "../services/project/projectAttachTranscriptImport";

export type AttachImportTargetPromptApi = {
  askAttachImportTarget: (prompt: AttachImportTargetPrompt) => Promise<string | null>;
  confirmAttachImportTarget: (fileId: string) => void;
  cancelAttachImportTarget: () => void;
  attachImportTargetOpen: boolean;
  attachImportTargetCandidates: FileSummary[];
  attachImportTargetStem: string | null;
};

const NO_CANDIDATES: FileSummary[] = [];

export function useAttachImportTargetPrompt(): AttachImportTargetPromptApi {
  const [prompt, setPrompt] = useState<AttachImportTargetPrompt | null>(null);
  const resolver = useRef<((fileId: string | null) => void) | null>(null);

  const settle = useCallback((fileId: string | null) => {
    const resolve = resolver.current;
    resolver.current = null;
    setPrompt(null);
    resolve?.(fileId);
  }, []);

  const askAttachImportTarget = useCallback(
    (next: AttachImportTargetPrompt) =>
      new Promise<string | null>((resolve) => {
        // At most one prompt: an older one still waiting counts as cancelled.
        resolver.current?.(null);
        resolver.current = resolve;
        setPrompt(next);
      }),
    [],
  );

  return {
    askAttachImportTarget,
    confirmAttachImportTarget: settle,
    cancelAttachImportTarget: useCallback(() => settle(null), [settle]),
    attachImportTargetOpen: prompt !== null,
    attachImportTargetCandidates: prompt?.candidates ?? NO_CANDIDATES,
    attachImportTargetStem: prompt === null ? null : prompt.transcriptStem || null,
  };
}
