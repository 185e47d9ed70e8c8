// Loading projects for the library and the welcome page without losing the open file's edits.
import { shellCommandErrorMessage } from "../ipc/commandError";
import { projectLoad } from "../ipc/projectCrudApi";
import { holdForTest } from "../services/app/testHolds";
import { selectHubFile } from "../services/library/hubFileSelection";
import type { ProjectDetail } from "../ipc/projectTypes";
import type { WorkspaceProject } from "./useProjectEditorState";

export type ProjectLoadContext = {
  // Busy "load" for this load; the answer ends it unless a newer load took it over meanwhile.
  holdLoadBusy: () => () => void;
  setError: (text: string) => void;
  applyDetail: (detail: WorkspaceProject) => void;
  setCurrent: (project: WorkspaceProject | null) => void;
  closeFileGate: () => void;
  clearSavedSnapshot: () => void;
  hasUnsaved: () => boolean;
  currentProjectId: () => string | null;
  currentFileId: () => string | null;
  openFileUnguarded: (fileId: string, projectId: string) => Promise<void>;
  // Takes a ticket for a move to a project; the answer tells whether no newer move was made since.
  startNavigation: () => () => boolean;
  // The same answer for a refresh, which takes no ticket: it overtakes nothing.
  watchNavigation: () => () => boolean;
  refreshRecentFiles?: () => void;
};

// The project's detail, or null when a newer move overtook this load while it waited.
export async function projectLoadIfNewest(projectId: string, newest: () => boolean): Promise<ProjectDetail | null> {
  const detail = await projectLoad(projectId);
  return newest() ? detail : null;
}

type LoadBody = (load: (projectId: string) => Promise<ProjectDetail | null>) => Promise<void>;

// `newest` is the ticket of this load (see startNavigation and watchNavigation).
async function withLoadFailure(ctx: ProjectLoadContext, newest: () => boolean, body: LoadBody): Promise<void> {
  try {
    await body((projectId) => projectLoadIfNewest(projectId, newest));
  } catch (error) {
    if (!newest()) return;
    ctx.setCurrent(null);
    ctx.closeFileGate();
    ctx.setError(shellCommandErrorMessage(error));
  }
}

// A load the user asked for: busy "load" and a cleared error line while it runs.
async function withLoadBusy(ctx: ProjectLoadContext, newest: () => boolean, body: LoadBody): Promise<void> {
  const endBusy = ctx.holdLoadBusy();
  ctx.setError("");
  try {
    await withLoadFailure(ctx, newest, body);
  } finally {
    endBusy();
  }
}

export function performLoadProject(ctx: ProjectLoadContext, projectId: string): Promise<void> {
  return withLoadBusy(ctx, ctx.startNavigation(), async (load) => {
    const detail = await load(projectId);
    if (!detail) return;
    const sameProject = ctx.currentProjectId() === projectId;
    const fileId = ctx.currentFileId();
    if (sameProject && fileId && ctx.hasUnsaved() && detail.files.some((f) => f.id === fileId)) {
      ctx.applyDetail(detail);
      return;
    }
    if (!sameProject || fileId) ctx.closeFileGate();
    ctx.applyDetail(detail);
    if (detail.files.length === 0) ctx.clearSavedSnapshot();
  });
}

function latestFileId(detail: ProjectDetail, preferredFileId?: string | null): string {
  if (preferredFileId && detail.files.some((f) => f.id === preferredFileId)) return preferredFileId;
  return detail.files.reduce((a, b) => (b.updated_at_ms > a.updated_at_ms ? b : a)).id;
}

// The first file of a project opens in the editor; a later import leaves the user where they
// were, with the new file selected in the hub.
export function loadProjectAfterImport(ctx: ProjectLoadContext, projectId: string, preferredFileId?: string | null): Promise<void> {
  return withLoadBusy(ctx, ctx.startNavigation(), async (load) => {
    const detail = await load(projectId);
    if (!detail) return;
    ctx.applyDetail(detail);
    if (detail.files.length === 0) {
      if (ctx.currentFileId()) ctx.closeFileGate();
      else ctx.clearSavedSnapshot();
      return;
    }
    const imported = latestFileId(detail, preferredFileId);
    const openFileId = ctx.currentFileId();
    if (imported === openFileId || (detail.files.length === 1 && openFileId === null)) {
      await ctx.openFileUnguarded(imported, projectId);
      return;
    }
    selectHubFile({ projectId, fileId: imported });
    ctx.refreshRecentFiles?.();
  });
}

// A refresh runs in the background: it leaves the busy flag and the error line alone, so that
// nothing the user clicks meanwhile waits for it or is refused.
export function refreshProjectHub(ctx: ProjectLoadContext, projectId: string): Promise<void> {
  return withLoadFailure(ctx, ctx.watchNavigation(), async (load) => {
    await holdForTest("__KERNO_TEST_HOLD_REFRESH__");
    const detail = await load(projectId);
    if (!detail) return;
    ctx.applyDetail(detail);
    ctx.refreshRecentFiles?.();
    if (detail.files.length === 0) ctx.clearSavedSnapshot();
  });
}
