// Single-file imports into the open project with the duplicate question and the transcript attach
// prompt, and the multi-select audio import built on them.
import { useCallback, useRef, useState } from "react";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { checkProjectImportDuplicate, importAudioToProject, pickAudioPaths, pickTextPath, type ImportDuplicateCheck } from "../ipc/fileApi";
import type { FileSummary } from "../ipc/projectTypes";
import { confirmHubTextDuplicateIfNeeded, resolveTranscriptImport, settleDuplicateDecision } from "../services/project/projectAttachTranscriptImport";
import { importAudioPathsToProject as runAudioBatch } from "../services/project/projectBatchImport";
import { toast } from "../services/ui/toast";
import {
  importFileDisplayName,
  type DuplicateImportDecision,
  type ImportFileKind,
  type ImportFileToProjectOptions,
} from "../services/project/projectImportDuplicate";
import { isTranscribeBusy } from "./closeGateDecision";
import type { ProceedAction } from "./closeGateNavigate";
import { useAttachImportTargetPrompt, type AttachImportTargetPromptApi } from "./useAttachImportTargetPrompt";
import type { BusyReason } from "./useProjectCrudController";

export const IMPORT_BUSY_TOAST = "当前有任务进行中，请稍后再导入。";
export const IMPORT_TRANSCRIPT_WHILE_TRANSCRIBING_TOAST = "转写进行中，请稍后再导入字幕。";

export type ImportDuplicateDeps = {
  projectId: string | null;
  openFileId: string | null;
  files: readonly FileSummary[];
  busy: boolean;
  busyReason: BusyReason | null;
  beginBusy: (reason: BusyReason) => void;
  endBusy: () => void;
  loadProjectAfterImport: (projectId: string, preferredFileId?: string | null) => Promise<void>;
  openFile: (fileId: string) => void;
  runWithUnsavedNavigateGate: (action: ProceedAction) => Promise<boolean>;
  setError: (text: string) => void;
  // Cached file lists elsewhere in the workspace that an import makes stale.
  invalidateProjectFilesCaches?: (projectIds: readonly string[]) => void;
};

export type ImportCounts = { imported: number; skipped: number };

export type ProjectImportDuplicateController = Omit<AttachImportTargetPromptApi, "askAttachImportTarget"> & {
  duplicateImportConfirmOpen: boolean;
  duplicateImportChecking: boolean;
  duplicateImportCheck: ImportDuplicateCheck | null;
  cancelDuplicateImport: () => void;
  openExistingDuplicateImport: () => void;
  confirmDuplicateImportCopy: () => void;
  importFileToProject: (kind: ImportFileKind, path: string, options?: ImportFileToProjectOptions) => Promise<boolean>;
  pickAndImportFileToProject: (kind: ImportFileKind, options?: ImportFileToProjectOptions) => Promise<boolean>;
  pickAndImportAudioPathsToProject: () => Promise<ImportCounts>;
  importAudioPathsToProject: (paths: readonly string[]) => Promise<ImportCounts>;
};

export function useProjectImportDuplicateController(deps: ImportDuplicateDeps): ProjectImportDuplicateController {
  const latest = useRef(deps);
  latest.current = deps;
  // Busy as this controller last set it: a batch's next file must not wait for a re-render.
  const busyNow = useRef(deps.busy);
  busyNow.current = deps.busy;
  const importing = useRef(false);
  const [checking, setChecking] = useState(false);
  const [pendingCheck, setPendingCheck] = useState<ImportDuplicateCheck | null>(null);
  const decide = useRef<((decision: DuplicateImportDecision) => void) | null>(null);
  const attach = useAttachImportTargetPrompt();
  const reloadAfterImport = useCallback(async (projectId: string, fileId?: string | null) => {
    await latest.current.loadProjectAfterImport(projectId, fileId ?? null);
    latest.current.invalidateProjectFilesCaches?.([projectId]);
  }, []);
  const { askAttachImportTarget } = attach;

  const askDuplicateImport = useCallback(
    (check: ImportDuplicateCheck) =>
      new Promise<DuplicateImportDecision>((resolve) => {
        decide.current = resolve;
        setPendingCheck(check);
      }),
    [],
  );
  const answer = useCallback((decision: DuplicateImportDecision) => {
    const resolve = decide.current;
    decide.current = null;
    setPendingCheck(null);
    resolve?.(decision);
  }, []);

  const importFileToProject = useCallback(
    async (kind: ImportFileKind, path: string, options: ImportFileToProjectOptions = {}): Promise<boolean> => {
      const d = latest.current;
      const projectId = d.projectId;
      if (!projectId) return false;
      if (kind === "text" && d.openFileId && isTranscribeBusy(d.busy, d.busyReason)) {
        toast.error(IMPORT_TRANSCRIPT_WHILE_TRANSCRIBING_TOAST);
        return false;
      }
      if (busyNow.current || importing.current) {
        toast.warning(IMPORT_BUSY_TOAST);
        return false;
      }
      const beginBusy = () => {
        busyNow.current = true;
        latest.current.beginBusy("import");
      };
      const endBusy = () => {
        busyNow.current = false;
        latest.current.endBusy();
      };
      const reload = (fileId: string | null) => (options.skipReload ? Promise.resolve() : reloadAfterImport(projectId, fileId));
      // The duplicate check, shown as "checking" while it runs.
      const checkDuplicate = async (pid: string, p: string) => {
        setChecking(true);
        try {
          return await checkProjectImportDuplicate(pid, p, null);
        } finally {
          setChecking(false);
        }
      };

      importing.current = true;
      try {
        if (kind === "text" && d.openFileId) {
          const target = d.openFileId;
          let fileId: string | null = null;
          const proceeded = await d.runWithUnsavedNavigateGate(async () => {
            beginBusy();
            try {
              fileId = (await resolveTranscriptImport(projectId, path, askAttachImportTarget, target)).fileId;
              if (fileId) await reload(fileId);
            } finally {
              endBusy();
            }
          });
          return proceeded && fileId !== null;
        }

        if (kind === "audio") {
          const check = await checkDuplicate(projectId, path);
          if (!(await settleDuplicateDecision(check, askDuplicateImport, (id) => latest.current.openFile(id)))) return false;
          beginBusy();
          try {
            await importAudioToProject(projectId, importFileDisplayName(path, "audio"), path);
            await reload(null);
          } finally {
            endBusy();
          }
          return true;
        }

        const goOn = await confirmHubTextDuplicateIfNeeded(projectId, path, {
          files: d.files,
          openFile: (id) => latest.current.openFile(id),
          check: checkDuplicate,
          ask: askDuplicateImport,
        });
        if (!goOn) return false;
        beginBusy();
        try {
          const { fileId } = await resolveTranscriptImport(projectId, path, askAttachImportTarget);
          if (!fileId) return false;
          await reload(fileId);
          return true;
        } finally {
          endBusy();
        }
      } catch (error) {
        latest.current.setError(shellCommandErrorMessage(error));
        return false;
      } finally {
        importing.current = false;
      }
    },
    [askAttachImportTarget, askDuplicateImport, reloadAfterImport],
  );

  const refusedWhileBusy = () => {
    if (!busyNow.current && !importing.current) return false;
    toast.warning(IMPORT_BUSY_TOAST);
    return true;
  };

  const importAudioPaths = useCallback(
    async (paths: readonly string[]): Promise<ImportCounts> => {
      const projectId = latest.current.projectId;
      if (!projectId || paths.length === 0) return { imported: 0, skipped: paths.length };
      if (refusedWhileBusy()) return { imported: 0, skipped: paths.length };
      return runAudioBatch(importFileToProject, paths, () => reloadAfterImport(projectId));
    },
    [importFileToProject, reloadAfterImport],
  );

  const pickAndImportAudioPaths = useCallback(async (): Promise<ImportCounts> => {
    if (refusedWhileBusy()) return { imported: 0, skipped: 0 };
    try {
      const paths = await pickAudioPaths();
      if (paths.length === 0) return { imported: 0, skipped: 0 };
      return await importAudioPaths(paths);
    } catch (error) {
      latest.current.setError(shellCommandErrorMessage(error));
      return { imported: 0, skipped: 0 };
    }
  }, [importAudioPaths]);

  const pickAndImportFileToProject = useCallback(
    async (kind: ImportFileKind, options: ImportFileToProjectOptions = {}): Promise<boolean> => {
      if (kind === "audio") return (await pickAndImportAudioPaths()).imported > 0;
      if (refusedWhileBusy()) return false;
      let path: string | null;
      try {
        path = await pickTextPath();
      } catch (error) {
        latest.current.setError(shellCommandErrorMessage(error));
        return false;
      }
      return path ? importFileToProject("text", path, options) : false;
    },
    [importFileToProject, pickAndImportAudioPaths],
  );

  const { askAttachImportTarget: _ask, ...attachFields } = attach;
  return {
    ...attachFields,
    duplicateImportConfirmOpen: pendingCheck !== null,
    duplicateImportChecking: checking,
    duplicateImportCheck: pendingCheck,
    cancelDuplicateImport: () => answer("cancel"),
    openExistingDuplicateImport: () => answer("open_existing"),
    confirmDuplicateImportCopy: () => answer("import_copy"),
    importFileToProject,
    pickAndImportFileToProject,
    pickAndImportAudioPathsToProject: pickAndImportAudioPaths,
    importAudioPathsToProject: importAudioPaths,
  };
}
