// The note of one segment: the dialog's editing state and the quiet save of each change, put back
// when that save fails.
import { useMemo, useRef, useState } from "react";
import { normalizeAnnotationInput, withAnnotation } from "../services/editor/segmentAnnotation";
import type { SaveSegmentsOptions } from "./segmentSavePersistPipeline";
import type { SegmentPublishApi } from "./useSegmentPublish";
import { refusedWhileBusy } from "./busyEditRefusal";

export const ANNOTATION_SAVE_FAILED = "备注保存失败，请重试";

export type SegmentAnnotationDialogState =
  | { phase: "closed" }
  | { phase: "edit"; segmentIdx: number; draft: string; hadAnnotation: boolean };

export type SegmentAnnotationDeps = {
  busy: boolean;
  publish: Pick<SegmentPublishApi, "getCurrentSegmentsSnapshot" | "publishStructure">;
  pushUndo: () => void;
  saveSegments: (options?: SaveSegmentsOptions) => Promise<boolean>;
  setError: (text: string) => void;
};

export type SegmentAnnotationController = {
  annotationDialog: SegmentAnnotationDialogState;
  annotationSaving: boolean;
  openSegmentAnnotationDialog: (idx: number) => void;
  setSegmentAnnotationDraft: (text: string) => void;
  saveSegmentAnnotation: (text?: string) => Promise<boolean>;
  clearSegmentAnnotation: () => Promise<boolean>;
  closeSegmentAnnotationDialog: () => void;
};

const CLOSED: SegmentAnnotationDialogState = { phase: "closed" };

export function useSegmentAnnotationController(deps: SegmentAnnotationDeps): SegmentAnnotationController {
  const [annotationDialog, setDialog] = useState<SegmentAnnotationDialogState>(CLOSED);
  const [annotationSaving, setSaving] = useState(false);
  const live = useRef({ deps, annotationDialog });
  live.current = { deps, annotationDialog };
  const inFlight = useRef(false);

  const actions = useMemo(() => {
    const persist = async (idx: number, text: string) => {
      const d = live.current.deps;
      const list = d.publish.getCurrentSegmentsSnapshot();
      if (refusedWhileBusy(d) || inFlight.current || idx < 0 || idx >= list.length) return false;
      const value = normalizeAnnotationInput(text);
      const previous = list[idx].annotation ?? null;
      if (value === previous) {
        setDialog(CLOSED);
        return true;
      }
      inFlight.current = true;
      setSaving(true);
      try {
        d.pushUndo();
        d.publish.publishStructure(list.map((s, i) => (i === idx ? withAnnotation(s, value) : s)));
        setDialog(CLOSED);
        if (await live.current.deps.saveSegments({ quiet: true, countHits: false })) return true;
        const now = live.current.deps.publish.getCurrentSegmentsSnapshot();
        if (idx < now.length) live.current.deps.publish.publishStructure(now.map((s, i) => (i === idx ? withAnnotation(s, previous) : s)));
        live.current.deps.setError(ANNOTATION_SAVE_FAILED);
        return false;
      } finally {
        inFlight.current = false;
        setSaving(false);
      }
    };
    const editing = () => {
      const dialog = live.current.annotationDialog;
      return dialog.phase === "edit" && !refusedWhileBusy(live.current.deps) ? dialog : null;
    };
    return {
      openSegmentAnnotationDialog: (idx: number) => {
        const d = live.current.deps;
        const segment = d.publish.getCurrentSegmentsSnapshot()[idx];
        if (!segment || refusedWhileBusy(d)) return;
        d.setError("");
        const draft = (segment.annotation ?? "").trim();
        setDialog({ phase: "edit", segmentIdx: idx, draft, hadAnnotation: draft !== "" });
      },
      setSegmentAnnotationDraft: (text: string) => setDialog((s) => (s.phase === "edit" ? { ...s, draft: text } : s)),
      saveSegmentAnnotation: async (text?: string) => {
        const dialog = editing();
        return dialog ? persist(dialog.segmentIdx, text ?? dialog.draft) : false;
      },
      clearSegmentAnnotation: async () => {
        const dialog = editing();
        return dialog ? persist(dialog.segmentIdx, "") : false;
      },
      closeSegmentAnnotationDialog: () => setDialog(CLOSED),
    };
  }, []);

  return { annotationDialog, annotationSaving, ...actions };
}
