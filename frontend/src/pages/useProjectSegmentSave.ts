// Saving the open file's segments: persist, re-read the project and the file, take the list as saved.
import { useCallback, useRef } from "react";
import { invalidateProjectFilesCaches } from "../components/library/projectFilesCacheBridge";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { fileSaveSegments, loadFile } from "../ipc/fileApi";
import { projectLoad } from "../ipc/projectCrudApi";
import type { SegmentDto } from "../ipc/projectTypes";
import { normalizeSegmentList, prepareSegmentsForPersist, segmentsEqualForPersist } from "../services/editor/segmentList";
import { toast } from "../services/ui/toast";
import type { ProjectEditorState } from "./useProjectEditorState";
import type { SegmentDirtyState } from "./useSegmentDirtyState";

export type SegmentSaveDeps = {
  editor: Pick<ProjectEditorState, "current" | "currentFileId" | "segments" | "setCurrent" | "setSegments">;
  dirty: SegmentDirtyState;
  busy: boolean;
  setError: (text: string) => void;
};

export function useProjectSegmentSave(deps: SegmentSaveDeps): () => Promise<boolean> {
  const inFlight = useRef(false);
  const latest = useRef(deps);
  latest.current = deps;

  return useCallback(async () => {
    if (inFlight.current) return false;
    const { editor, dirty, busy, setError } = latest.current;
    const project = editor.current;
    const fileId = editor.currentFileId;
    if (!project || !fileId) {
      setError("请先打开一个文件后再保存");
      return false;
    }
    if (busy) {
      setError("处理中，请稍候再保存");
      return false;
    }
    inFlight.current = true;
    setError("");
    try {
      const live: SegmentDto[] = editor.segments;
      await fileSaveSegments(fileId, prepareSegmentsForPersist(live));
      const [detail, file] = await Promise.all([projectLoad(project.id), loadFile(fileId)]);
      editor.setCurrent((p) => (p && p.id === detail.id ? { ...p, ...detail } : p));
      const reread = normalizeSegmentList(file.segments);
      const base = segmentsEqualForPersist(reread, live) ? live : reread;
      if (base !== live) editor.setSegments(base);
      dirty.setSavedSnapshot(base);
      invalidateProjectFilesCaches([detail.id]);
      toast.success("保存成功");
      return true;
    } catch (error) {
      setError(shellCommandErrorMessage(error));
      return false;
    } finally {
      inFlight.current = false;
    }
  }, []);
}
