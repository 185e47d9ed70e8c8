// Renaming a project, its information dialog, and the confirmed deletion.
import { useCallback, useRef, useState } from "react";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { renameProject, updateProjectMetadata } from "../ipc/projectCrudApi";
import type { ProjectDetail } from "../ipc/projectTypes";
import { effectiveProjectName, mergeProjectDetailMetadata } from "../services/project/projectDuplicateName";
import { normalizeRecordedAtForSave } from "../services/project/projectRecordedAt";
import { idleAction, idleRequest, type RunWhenIdle } from "./useProjectBusyState";
import type { WorkspaceProject } from "./useProjectEditorState";

export type ProjectMetadataForm = {
  name: string;
  narrator: string;
  recorded_at: string;
  location: string;
  subject: string;
  transcriber: string;
};

export type PendingProjectDelete = { projectId: string; projectName: string } | null;

export type ProjectMutationDeps = {
  runWhenIdle: RunWhenIdle;
  current: WorkspaceProject | null;
  setCurrent: (update: (prev: WorkspaceProject | null) => WorkspaceProject | null) => void;
  setError: (text: string) => void;
  refreshProjects: () => Promise<void>;
  refreshProjectHub: (projectId: string) => Promise<void>;
  deleteProject: (projectId: string, options?: { skipBrowserConfirm?: boolean }) => Promise<void>;
};

export type ProjectMutationController = {
  isRenamingProject: boolean;
  renamingProjectId: string | null;
  renameProjectDraft: string;
  setRenameProjectDraft: (text: string) => void;
  beginRenameProject: (currentName: string, projectId?: string) => void;
  cancelRenameProject: () => void;
  commitRenameProject: () => Promise<void>;
  projectMetadataDialogOpen: boolean;
  projectMetadataAfterCreate: boolean;
  projectMetadataSaving: boolean;
  openProjectMetadataDialog: (options?: { afterCreate?: boolean }) => void;
  closeProjectMetadataDialog: () => void;
  saveProjectMetadata: (form: ProjectMetadataForm) => Promise<void>;
  pendingProjectDelete: PendingProjectDelete;
  requestDeleteProject: (projectId: string, projectName: string) => void;
  cancelDeleteProject: () => void;
  confirmDeleteProject: () => void;
};

export function useProjectMutationController(deps: ProjectMutationDeps): ProjectMutationController {
  const latest = useRef(deps);
  latest.current = deps;
  const [renamingProjectId, setRenamingProjectId] = useState<string | null>(null);
  const [renameProjectDraft, setRenameProjectDraft] = useState("");
  const [metadataDialog, setMetadataDialog] = useState<{ afterCreate: boolean } | null>(null);
  const [projectMetadataSaving, setProjectMetadataSaving] = useState(false);
  const [pendingProjectDelete, setPendingProjectDelete] = useState<PendingProjectDelete>(null);
  const renameLive = useRef({ renamingProjectId, renameProjectDraft });
  renameLive.current = { renamingProjectId, renameProjectDraft };
  const pendingDeleteLive = useRef(pendingProjectDelete);
  pendingDeleteLive.current = pendingProjectDelete;
  // Each action waits while the workspace is busy and runs once it is idle.
  const whenIdle = <A extends unknown[]>(kind: string, body: (...args: A) => unknown) => idleAction(() => latest.current.runWhenIdle, kind, body);
  const requestWhenIdle = <A extends unknown[]>(kind: string, body: (...args: A) => void) => idleRequest(() => latest.current.runWhenIdle, kind, body);

  const beginRenameProject = useCallback((currentName: string, projectId?: string) => {
    const id = projectId ?? latest.current.current?.id ?? null;
    setRenamingProjectId(id);
    setRenameProjectDraft(currentName);
  }, []);
  const cancelRenameProject = useCallback(() => setRenamingProjectId(null), []);

  const commitRenameProject = useCallback(whenIdle("rename-project", async () => {
    const d = latest.current;
    const { renamingProjectId: id, renameProjectDraft: draft } = renameLive.current;
    const name = draft.trim();
    if (!id || name === "") return;
    try {
      const renamed = await renameProject(id, name);
      setRenamingProjectId(null);
      if (d.current?.id === id) {
        d.setCurrent((p) => (p && p.id === id ? mergeProjectDetailMetadata(p, renamed) : p));
        await d.refreshProjectHub(id);
      }
      await d.refreshProjects();
    } catch (error) {
      d.setError(shellCommandErrorMessage(error));
    }
  }), []);

  const openProjectMetadataDialog = useCallback(requestWhenIdle("project-info", (options: { afterCreate?: boolean } = {}) => {
    if (!latest.current.current && !options.afterCreate) return;
    setMetadataDialog({ afterCreate: options.afterCreate ?? false });
  }), []);
  const closeProjectMetadataDialog = useCallback(() => setMetadataDialog(null), []);

  const saveProjectMetadata = useCallback(whenIdle("project-info-save", async (form: ProjectMetadataForm) => {
    const d = latest.current;
    const project = d.current;
    if (!project) return;
    setProjectMetadataSaving(true);
    try {
      const name = effectiveProjectName(form.name);
      const renamed: ProjectDetail = name !== project.name ? await renameProject(project.id, name) : project;
      const meta = await updateProjectMetadata(project.id, {
        narrator: form.narrator,
        recorded_at: normalizeRecordedAtForSave(form.recorded_at),
        location: form.location,
        subject: form.subject,
        transcriber: form.transcriber,
      });
      const combined: ProjectDetail = { ...renamed, ...meta, name: meta.name };
      d.setCurrent((p) => (p && p.id === project.id ? mergeProjectDetailMetadata(p, combined) : p));
      await d.refreshProjects();
      await d.refreshProjectHub(project.id);
      setMetadataDialog(null);
    } catch (error) {
      d.setError(shellCommandErrorMessage(error));
    } finally {
      setProjectMetadataSaving(false);
    }
  }), []);

  const requestDeleteProject = useCallback(
    requestWhenIdle("delete-project", (projectId: string, projectName: string) => setPendingProjectDelete({ projectId, projectName })),
    [],
  );
  const cancelDeleteProject = useCallback(() => setPendingProjectDelete(null), []);
  const confirmDeleteProject = useCallback(
    requestWhenIdle("delete-project", () => {
      const pending = pendingDeleteLive.current;
      if (!pending) return;
      setPendingProjectDelete(null);
      void latest.current.deleteProject(pending.projectId, { skipBrowserConfirm: true });
    }),
    [],
  );

  return {
    isRenamingProject: renamingProjectId !== null,
    renamingProjectId,
    renameProjectDraft,
    setRenameProjectDraft,
    beginRenameProject,
    cancelRenameProject,
    commitRenameProject,
    projectMetadataDialogOpen: metadataDialog !== null,
    projectMetadataAfterCreate: metadataDialog?.afterCreate ?? false,
    projectMetadataSaving,
    openProjectMetadataDialog,
    closeProjectMetadataDialog,
    saveProjectMetadata,
    pendingProjectDelete,
    requestDeleteProject,
    cancelDeleteProject,
    confirmDeleteProject,
  };
}
