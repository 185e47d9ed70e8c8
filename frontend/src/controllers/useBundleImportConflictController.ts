// Importing an exchange bundle: preview its name conflicts, let the user resolve them in the
// conflict dialog, apply, and report the result.
import { useCallback, useEffect, useRef, useState } from "react";
import { shellCommandErrorMessage } from "../ipc/commandError";
import {
  importExchangeBundleApply,
  importExchangeBundlePreview,
  type BundleFileNameConflict,
  type ExchangeBundleImportPreview,
  type ImportExchangeBundleResult,
} from "../ipc/projectCrudApi";
import type { ProjectDetail } from "../ipc/projectTypes";
import {
  buildBundleConflictResolutions,
  bundleImportNotices,
  defaultBundleConflictDrafts,
  withAllBundleConflictsOverwritten,
  withAllBundleConflictsRenamed,
  withBundleConflictAction,
  withBundleConflictRename,
  type BundleConflictAction,
  type BundleConflictDrafts,
} from "../services/exchange/bundleImportConflicts";
import { toast } from "../services/ui/toast";
import type { BusyReason } from "./useProjectCrudController";

export type BundleImportHost = {
  busy: boolean;
  setError: (text: string) => void;
  beginBusy: (reason: BusyReason) => void;
  endBusy: () => void;
  // Makes the imported project the current one, through the unsaved-edits guard of the workspace.
  openImportedProject: (detail: ProjectDetail) => void;
  refreshProjects: () => Promise<void> | void;
};

export type BundleConflictEdit = { action: BundleConflictAction } | { renameTo: string };

export function useBundleImportConflictController(host: BundleImportHost) {
  const live = useRef(host);
  live.current = host;
  const [pending, setPending] = useState<ExchangeBundleImportPreview | null>(null);
  const [drafts, setDrafts] = useState<BundleConflictDrafts>({});
  const [imported, setImported] = useState<ProjectDetail | null>(null);

  // The imported project opens once the import's busy state has ended.
  useEffect(() => {
    if (!imported || host.busy) return;
    setImported(null);
    live.current.openImportedProject(imported);
  }, [imported, host.busy]);

  const report = useCallback(async (result: ImportExchangeBundleResult) => {
    setImported(result.project);
    await live.current.refreshProjects();
    for (const notice of bundleImportNotices(result)) toast[notice.variant](notice.message);
  }, []);

  const importProjectBundle = useCallback(async () => {
    const h = live.current;
    h.setError("");
    h.beginBusy("import");
    try {
      const preview = await importExchangeBundlePreview();
      if (!preview) return;
      if (preview.conflicts.length === 0) {
        await report(await importExchangeBundleApply(preview.zipPath, []));
        return;
      }
      setDrafts(defaultBundleConflictDrafts(preview.conflicts));
      setPending(preview);
    } catch (error) {
      h.setError(shellCommandErrorMessage(error));
    } finally {
      h.endBusy();
    }
  }, [report]);

  const setBundleImportConflictDraft = useCallback((conflict: BundleFileNameConflict, edit: BundleConflictEdit) => {
    setDrafts((prev) => ("action" in edit ? withBundleConflictAction(conflict, prev, edit.action) : withBundleConflictRename(conflict, prev, edit.renameTo)));
  }, []);

  const applyAllBundleImportOverwrite = useCallback(() => {
    if (pending) setDrafts((prev) => withAllBundleConflictsOverwritten(pending.conflicts, prev));
  }, [pending]);

  const applyAllBundleImportRename = useCallback(() => {
    if (pending) setDrafts(withAllBundleConflictsRenamed(pending.conflicts));
  }, [pending]);

  const cancelBundleImportConflict = useCallback(() => {
    setPending(null);
    setDrafts({});
  }, []);

  const confirmBundleImportConflict = useCallback(async () => {
    if (!pending) return;
    const h = live.current;
    const resolutions = buildBundleConflictResolutions(pending.conflicts, drafts);
    h.setError("");
    h.beginBusy("import");
    try {
      const result = await importExchangeBundleApply(pending.zipPath, resolutions);
      setPending(null);
      setDrafts({});
      await report(result);
    } catch (error) {
      h.setError(shellCommandErrorMessage(error));
    } finally {
      h.endBusy();
    }
  }, [pending, drafts, report]);

  return {
    importProjectBundle,
    bundleImportConflictPending: pending,
    bundleImportConflictDrafts: drafts,
    setBundleImportConflictDraft,
    applyAllBundleImportOverwrite,
    applyAllBundleImportRename,
    cancelBundleImportConflict,
    confirmBundleImportConflict,
  };
}
