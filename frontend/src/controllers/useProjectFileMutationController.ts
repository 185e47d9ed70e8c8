// Changes to single files from the project library: rename, delete, move, copy and reveal.
import { useRef, useState } from "react";
import { shellCommandErrorMessage } from "../ipc/commandError";
import {
  copyFileToProject,
  deleteFile,
  moveFileToProject,
  renameFile,
  revealFileInFileManager,
  revealProjectInFileManager,
  type FilePlacementResult,
} from "../ipc/fileApi";
import { toast } from "../services/ui/toast";
import { idleAction, idleRequest, type RunWhenIdle } from "./useProjectBusyState";

export const FILE_STILL_OPEN_MESSAGE = "已取消移动：文件仍处于打开状态。";

export type PendingFileDelete = { fileId: string; fileName: string; sourceProjectId: string } | null;
export type PendingFilePlacement = {
  fileId: string;
  fileName: string;
  sourceProjectId: string;
  destProjectId: string;
  destProjectName: string;
} | null;

export type ProjectFileMutationDeps = {
  runWhenIdle: RunWhenIdle;
  currentProjectId: string | null;
  currentFileId: string | null;
  refreshProjectHub: (projectId: string) => Promise<void>;
  refreshProjects: () => Promise<void>;
  // Resolves false when the user chose to stay with the unsaved file.
  runWithUnsavedNavigateGate: (action: () => void) => Promise<boolean>;
  closeFileNow: () => void;
  invalidateProjectFilesCaches: (projectIds: readonly string[]) => void;
  setError: (text: string) => void;
};

export type ProjectFileMutationController = {
  renamingFileId: string | null;
  renamingFileProjectId: string | null;
  renameFileDraft: string;
  beginRenameProjectFile: (fileId: string, currentName: string, projectId?: string) => void;
  setRenameProjectFileDraft: (text: string) => void;
  cancelRenameProjectFile: () => void;
  commitRenameProjectFile: () => Promise<void>;
  pendingFileDelete: PendingFileDelete;
  requestDeleteProjectFile: (fileId: string, fileName: string, projectId?: string) => void;
  cancelDeleteProjectFile: () => void;
  confirmDeleteProjectFile: () => Promise<void>;
  pendingFileMove: PendingFilePlacement;
  requestMoveProjectFile: (fileId: string, fileName: string, sourceProjectId: string, destProjectId: string, destProjectName: string) => void;
  moveProjectFileNow: (fileId: string, sourceProjectId: string, destProjectId: string) => Promise<void>;
  cancelMoveProjectFile: () => void;
  confirmMoveProjectFile: () => Promise<void>;
  pendingFileCopy: PendingFilePlacement;
  requestCopyProjectFile: (fileId: string, fileName: string, sourceProjectId: string, destProjectId: string, destProjectName: string) => void;
  cancelCopyProjectFile: () => void;
  confirmCopyProjectFile: () => Promise<void>;
  revealProjectLocation: (projectId: string) => Promise<void>;
  revealFileLocation: (fileId: string) => Promise<void>;
};

export function placementToastText(kind: "move" | "copy", result: FilePlacementResult): string {
  const done = kind === "move" ? "移动完成" : "复制完成";
  return result.renamed ? `${done}，已重命名为「${result.finalName}」` : done;
}

export function useProjectFileMutationController(deps: ProjectFileMutationDeps): ProjectFileMutationController {
  const [rename, setRename] = useState<{ fileId: string; projectId: string | null } | null>(null);
  const [renameFileDraft, setRenameProjectFileDraft] = useState("");
  const [pendingFileDelete, setPendingFileDelete] = useState<PendingFileDelete>(null);
  const [pendingFileMove, setPendingFileMove] = useState<PendingFilePlacement>(null);
  const [pendingFileCopy, setPendingFileCopy] = useState<PendingFilePlacement>(null);
  // Actions run outside renders and read the latest inputs and pending values here.
  const live = useRef({ deps, rename, renameFileDraft, pendingFileDelete, pendingFileMove, pendingFileCopy });
  live.current = { deps, rename, renameFileDraft, pendingFileDelete, pendingFileMove, pendingFileCopy };

  const api = useRef<Omit<ProjectFileMutationController, "renamingFileId" | "renamingFileProjectId" | "renameFileDraft" | "pendingFileDelete" | "pendingFileMove" | "pendingFileCopy">>(null);
  if (api.current === null) {
    const d = () => live.current.deps;

    const closeOpenFileIfNeeded = async (fileId: string) => {
      if (d().currentFileId !== fileId) return;
      const closed = await d().runWithUnsavedNavigateGate(() => d().closeFileNow());
      if (!closed) throw new Error(FILE_STILL_OPEN_MESSAGE);
    };

    const refreshAfterFileChange = async (...projectIds: string[]) => {
      await d().refreshProjects();
      const open = d().currentProjectId;
      if (open !== null && projectIds.includes(open)) await d().refreshProjectHub(open);
      d().invalidateProjectFilesCaches(projectIds);
    };

    // The placement itself; a failure refreshes both projects before it is passed on.
    const moveNow = async (fileId: string, sourceProjectId: string, destProjectId: string) => {
      await closeOpenFileIfNeeded(fileId);
      let result: FilePlacementResult;
      try {
        result = await moveFileToProject(fileId, destProjectId);
      } catch (error) {
        await refreshAfterFileChange(sourceProjectId, destProjectId);
        throw error;
      }
      toast.success(placementToastText("move", result));
      await refreshAfterFileChange(sourceProjectId, destProjectId);
    };

    const report = (error: unknown) => d().setError(shellCommandErrorMessage(error));
    // Each change waits while the workspace is busy and runs once it is idle.
    const whenIdle = <A extends unknown[]>(kind: string, body: (...args: A) => unknown) => idleAction(() => d().runWhenIdle, kind, body);
    const requestWhenIdle = <A extends unknown[]>(kind: string, body: (...args: A) => void) => idleRequest(() => d().runWhenIdle, kind, body);

    api.current = {
      beginRenameProjectFile: (fileId, currentName, projectId) => {
        setRename({ fileId, projectId: projectId ?? d().currentProjectId });
        setRenameProjectFileDraft(currentName);
      },
      setRenameProjectFileDraft,
      cancelRenameProjectFile: () => {
        setRename(null);
        setRenameProjectFileDraft("");
      },
      commitRenameProjectFile: whenIdle("rename-file", async () => {
        const { rename: target, renameFileDraft: draft } = live.current;
        const name = draft.trim();
        if (!target || name === "") return;
        try {
          await renameFile(target.fileId, name);
        } catch (error) {
          report(error);
          return;
        }
        setRename(null);
        setRenameProjectFileDraft("");
        if (target.projectId) await refreshAfterFileChange(target.projectId);
        else await d().refreshProjects();
      }),
      requestDeleteProjectFile: requestWhenIdle("delete-file", (fileId: string, fileName: string, projectId?: string) => {
        const sourceProjectId = projectId ?? d().currentProjectId;
        if (sourceProjectId) setPendingFileDelete({ fileId, fileName, sourceProjectId });
      }),
      cancelDeleteProjectFile: () => setPendingFileDelete(null),
      confirmDeleteProjectFile: whenIdle("delete-file", async () => {
        const pending = live.current.pendingFileDelete;
        if (!pending) return;
        try {
          await closeOpenFileIfNeeded(pending.fileId);
          await deleteFile(pending.fileId);
        } catch (error) {
          report(error);
          return;
        }
        setPendingFileDelete(null);
        await refreshAfterFileChange(pending.sourceProjectId);
      }),
      requestMoveProjectFile: requestWhenIdle("move-file", (fileId: string, fileName: string, sourceProjectId: string, destProjectId: string, destProjectName: string) => {
        if (sourceProjectId !== destProjectId) setPendingFileMove({ fileId, fileName, sourceProjectId, destProjectId, destProjectName });
      }),
      moveProjectFileNow: whenIdle("move-file", async (fileId: string, sourceProjectId: string, destProjectId: string) => {
        if (sourceProjectId === destProjectId) return;
        try {
          await moveNow(fileId, sourceProjectId, destProjectId);
        } catch (error) {
          report(error);
        }
      }),
      cancelMoveProjectFile: () => setPendingFileMove(null),
      confirmMoveProjectFile: whenIdle("move-file", async () => {
        const pending = live.current.pendingFileMove;
        if (!pending) return;
        try {
          await moveNow(pending.fileId, pending.sourceProjectId, pending.destProjectId);
          setPendingFileMove(null);
        } catch (error) {
          setPendingFileMove(null);
          report(error);
        }
      }),
      requestCopyProjectFile: requestWhenIdle("copy-file", (fileId: string, fileName: string, sourceProjectId: string, destProjectId: string, destProjectName: string) =>
        setPendingFileCopy({ fileId, fileName, sourceProjectId, destProjectId, destProjectName }),
      ),
      cancelCopyProjectFile: () => setPendingFileCopy(null),
      confirmCopyProjectFile: whenIdle("copy-file", async () => {
        const pending = live.current.pendingFileCopy;
        if (!pending) return;
        let result: FilePlacementResult;
        try {
          result = await copyFileToProject(pending.fileId, pending.destProjectId);
        } catch (error) {
          setPendingFileCopy(null);
          report(error);
          return;
        }
        toast.success(placementToastText("copy", result));
        setPendingFileCopy(null);
        await refreshAfterFileChange(pending.sourceProjectId, pending.destProjectId);
      }),
      revealProjectLocation: (projectId) => revealProjectInFileManager(projectId).catch(report),
      revealFileLocation: (fileId) => revealFileInFileManager(fileId).catch(report),
    };
  }

  return {
    renamingFileId: rename?.fileId ?? null,
    renamingFileProjectId: rename?.projectId ?? null,
    renameFileDraft,
    pendingFileDelete,
    pendingFileMove,
    pendingFileCopy,
    ...api.current,
  };
}
