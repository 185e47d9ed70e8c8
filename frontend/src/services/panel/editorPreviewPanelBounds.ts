import type { Viewport } from "../../utils/viewport";

export type EditorPreviewPanelBounds = {
  margin: number;
  minWidth: number;
  maxWidth: number;
  maxHeight: number;
  defaultWidth: number;
  initialHeight: number;
};

// Bounds of the editor's preview dialogs.
export function resolveEditorPreviewPanelBounds(viewport: Viewport): EditorPreviewPanelBounds {
  const maxWidth = Math.min(860, Math.max(480, viewport.width - 32));
  const maxHeight = Math.min(840, Math.max(360, viewport.height - 32));
  return {
    margin: 16,
    minWidth: Math.min(480, maxWidth),
    maxWidth,
    maxHeight,
    defaultWidth: Math.min(600, maxWidth),
    initialHeight: Math.min(420, maxHeight),
  };
}
