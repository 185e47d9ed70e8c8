// Dragging a file row onto another project row with pointer events (the web view's own drag and
// drop is reserved for files dropped from the desktop).
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";

export const PROJECT_LIBRARY_FILE_DRAG_THRESHOLD_PX = 6;
export const PROJECT_LIBRARY_PROJECT_ID_ATTR = "data-library-project-id";
const DRAGGING_BODY_CLASS = "library-file-dragging";

type Gesture = { fileId: string; projectId: string; x: number; y: number; started: boolean; target: string | null };

export type ProjectLibraryFileDragOptions = {
  busy: boolean;
  renamingFileId: string | null;
  onDrop: (fileId: string, sourceProjectId: string, destProjectId: string) => void;
};

function projectIdAt(x: number, y: number): string | null {
  const element = typeof document.elementFromPoint === "function" ? document.elementFromPoint(x, y) : null;
  return element?.closest(`[${PROJECT_LIBRARY_PROJECT_ID_ATTR}]`)?.getAttribute(PROJECT_LIBRARY_PROJECT_ID_ATTR) ?? null;
}

export function useProjectLibraryFileDrag({ busy, renamingFileId, onDrop }: ProjectLibraryFileDragOptions) {
  const [dragging, setDragging] = useState<{ fileId: string; projectId: string } | null>(null);
  const [dropTargetProjectId, setDropTargetProjectId] = useState<string | null>(null);
  const gesture = useRef<Gesture | null>(null);
  const swallowClick = useRef(false);
  const detach = useRef<(() => void) | null>(null);
  const onDropRef = useRef(onDrop);
  onDropRef.current = onDrop;

  const finish = useCallback((drop: boolean) => {
    detach.current?.();
    detach.current = null;
    const g = gesture.current;
    gesture.current = null;
    document.body.classList.remove(DRAGGING_BODY_CLASS);
    setDragging(null);
    setDropTargetProjectId(null);
    if (drop && g?.started && g.target && g.target !== g.projectId) onDropRef.current(g.fileId, g.projectId, g.target);
  }, []);

  useEffect(() => () => finish(false), [finish]);

  const onFilePointerDown = useCallback(
    (event: ReactPointerEvent, fileId: string, projectId: string) => {
      if (event.button !== 0 || busy || renamingFileId === fileId) return;
      finish(false);
      swallowClick.current = false;
      gesture.current = { fileId, projectId, x: event.clientX, y: event.clientY, started: false, target: null };
      const move = (e: PointerEvent) => {
        const g = gesture.current;
        if (!g) return;
        if (!g.started) {
          if (Math.hypot(e.clientX - g.x, e.clientY - g.y) < PROJECT_LIBRARY_FILE_DRAG_THRESHOLD_PX) return;
          g.started = true;
          swallowClick.current = true;
          document.body.classList.add(DRAGGING_BODY_CLASS);
          setDragging({ fileId: g.fileId, projectId: g.projectId });
        }
        g.target = projectIdAt(e.clientX, e.clientY);
        setDropTargetProjectId(g.target);
      };
      const up = () => finish(true);
      const cancel = () => finish(false);
      window.addEventListener("pointermove", move);
      window.addEventListener("pointerup", up);
      window.addEventListener("pointercancel", cancel);
      detach.current = () => {
        window.removeEventListener("pointermove", move);
        window.removeEventListener("pointerup", up);
        window.removeEventListener("pointercancel", cancel);
      };
    },
    [busy, renamingFileId, finish],
  );

  // True once for the click that ends a drag; that click must not open the file.
  const consumeDragClick = useCallback(() => {
    const swallow = swallowClick.current;
    swallowClick.current = false;
    return swallow;
  }, []);

  return {
    draggingFileId: dragging?.fileId ?? null,
    dragSourceProjectId: dragging?.projectId ?? null,
    dropTargetProjectId,
    onFilePointerDown,
    consumeDragClick,
  };
}
