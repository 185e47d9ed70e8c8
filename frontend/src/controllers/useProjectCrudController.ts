// Creating and deleting projects on behalf of the workspace; loading goes through the close gate.
import { useCallback, useRef } from "react";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { adaptToLegacyProjectDetail, createEmptyProject, createProjectFromAudio, createProjectFromText, pickTextPath } from "../ipc/fileApi";
import { projectDelete } from "../ipc/projectCrudApi";
import { effectiveProjectName } from "../services/project/projectDuplicateName";
import type { WorkspaceProject } from "./useProjectEditorState";

export type BusyReason =
  | "create"
  | "load"
  | "import"
  | "transcribe"
  | "save"
  | "delete"
  | "install_funasr"
  | "export"
  | "export_docx"
  | "export_polish"
  | "stage_b"
  | "batch_transcribe";

export const DELETE_PROJECT_BROWSER_CONFIRM = "确定删除该项目及本地音频副本？";

export type ProjectCrudDeps = {
  busy: boolean;
  beginBusy: (reason: BusyReason) => void;
  endBusy: () => void;
  setError: (text: string) => void;
  applyDetail: (detail: WorkspaceProject) => void;
  refreshProjects: () => Promise<void>;
  current: WorkspaceProject | null;
  closeProject: () => void;
  resetMutationHistory: () => void;
  setTranscribeHints: (hints: string[]) => void;
  newName: string;
  pickedPath: string | null;
};

export type ProjectCrudController = {
  createProject: () => Promise<void>;
  createEmptyProject: () => Promise<void>;
  createProjectFromText: () => Promise<void>;
  deleteProject: (projectId: string, options?: { skipBrowserConfirm?: boolean }) => Promise<void>;
};

async function applyCreated(d: ProjectCrudDeps, created: Promise<WorkspaceProject>): Promise<void> {
  d.applyDetail(await adaptToLegacyProjectDetail(await created));
  await d.refreshProjects();
}

export function useProjectCrudController(deps: ProjectCrudDeps): ProjectCrudController {
  const latest = useRef(deps);
  latest.current = deps;

  // Busy, a cleared error line, the action, its failure on the error line, busy ended.
  const run = useCallback(async (reason: BusyReason, action: (d: ProjectCrudDeps) => Promise<void>) => {
    const d = latest.current;
    d.beginBusy(reason);
    d.setError("");
    try {
      await action(d);
    } catch (error) {
      d.setError(shellCommandErrorMessage(error));
    } finally {
      d.endBusy();
    }
  }, []);

  const createProject = useCallback(async () => {
    const path = latest.current.pickedPath;
    if (!path) {
      latest.current.setError("请先选择音频文件。");
      return;
    }
    await run("create", (d) => applyCreated(d, createProjectFromAudio(effectiveProjectName(d.newName), path)));
  }, [run]);

  const createEmpty = useCallback(
    () => run("create", (d) => applyCreated(d, createEmptyProject(effectiveProjectName(d.newName)))),
    [run],
  );

  const createFromText = useCallback(
    () =>
      run("create", async (d) => {
        const path = await pickTextPath();
        if (!path) return;
        await applyCreated(d, createProjectFromText(effectiveProjectName(d.newName), path));
      }),
    [run],
  );

  const deleteProject = useCallback(
    async (projectId: string, options: { skipBrowserConfirm?: boolean } = {}) => {
      if (!options.skipBrowserConfirm && !window.confirm(DELETE_PROJECT_BROWSER_CONFIRM)) return;
      await run("delete", async (d) => {
        await projectDelete(projectId);
        if (d.current?.id === projectId) {
          d.resetMutationHistory();
          d.closeProject();
          d.setTranscribeHints([]);
        }
        await d.refreshProjects();
      });
    },
    [run],
  );

  return { createProject, createEmptyProject: createEmpty, createProjectFromText: createFromText, deleteProject };
}
