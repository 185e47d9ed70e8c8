// The workspace parts the welcome page does not need, each its own script file: the editor, the
// settings window, the glossary page and the dialogs. They are fetched once the welcome page is on
// screen, and on demand before that.
import { lazyChunk } from "../chunks/lazyChunk";

export const EditorWorkspaceChunk = lazyChunk(
  "编辑器",
  () => import("./EditorWorkspace").then((m) => m.EditorWorkspace),
  <div className="type-body workspace-chunk-loading" role="status">
    正在载入编辑器…
  </div>,
);
export const EnvironmentPanelChunk = lazyChunk("设置", () => import("../env/EnvironmentPanel").then((m) => m.EnvironmentPanel));
export const GlossaryPageChunk = lazyChunk("术语表", () => import("../glossary/GlossaryPage").then((m) => m.GlossaryPage));
export const ProjectPanelDialogsChunk = lazyChunk("工作区对话框", () => import("./ProjectPanelDialogs").then((m) => m.ProjectPanelDialogs));
export const ExportDialogsChunk = lazyChunk("导出", () => import("../exchange/ExportDialogs").then((m) => m.ExportDialogs));

// The editor first: opening a file needs it soonest.
const PRELOAD_ORDER = [EditorWorkspaceChunk, ProjectPanelDialogsChunk, EnvironmentPanelChunk, ExportDialogsChunk, GlossaryPageChunk];

export async function preloadWorkspaceChunks(): Promise<void> {
  for (const chunk of PRELOAD_ORDER) await chunk.preload();
}

// After the first paint of the welcome page (two animation frames), then a macrotask.
export function preloadWorkspaceChunksAfterPaint(): () => void {
  let cancelled = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      timer = setTimeout(() => {
        if (!cancelled) void preloadWorkspaceChunks();
      }, 0);
    }),
  );
  return () => {
    cancelled = true;
    if (timer !== undefined) clearTimeout(timer);
  };
}
