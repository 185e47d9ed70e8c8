// Text entry into the open file's segment list and the undo history over it. Structure edits (split,
// merge, insert, delete, bounds) join here with their own controller.
import { useMemo, useRef, type MutableRefObject } from "react";
import type { SegmentDto } from "../ipc/projectTypes";
import { withManualTranscribeStage } from "../services/editor/segmentStages";
import { createSegmentUndoHistory, type SegmentUndoHistory } from "../services/editor/segmentUndoHistory";
import { dispatchTranscriptApplySegments, effectiveTranscriptPrimaryIdx, flushEditorTextProjection } from "../services/editor/transcriptEditorRegistry";
import { refusedWhileBusy } from "./busyEditRefusal";
import type { SegmentPublishApi } from "./useSegmentPublish";

export type SegmentMutationDeps = {
  busy: boolean;
  setError: (text: string) => void;
  publish: SegmentPublishApi;
  selectedIdxRef: MutableRefObject<number>;
  // Collapses the selection to an index without scrolling.
  collapseSelectionTo: (idx: number) => void;
};

export type SegmentMutationController = {
  history: SegmentUndoHistory;
  updateSegmentText: (idx: number, text: string) => void;
  flushSegmentTextDrafts: () => void;
  pushUndo: () => void;
  undo: () => void;
  redo: () => void;
  resetMutationHistory: () => void;
};

export const clampSegmentIndex = (idx: number, count: number) => (count <= 0 ? 0 : Math.min(Math.max(0, idx), count - 1));

export function useSegmentMutationController(deps: SegmentMutationDeps): SegmentMutationController {
  const live = useRef(deps);
  live.current = deps;
  const historyRef = useRef<SegmentUndoHistory | null>(null);
  historyRef.current ??= createSegmentUndoHistory();
  const history = historyRef.current;

  return useMemo(() => {
    const snapshot = () => live.current.publish.getCurrentSegmentsSnapshot();

    const restoreList = (list: SegmentDto[]) => {
      const { publish, selectedIdxRef, collapseSelectionTo } = live.current;
      const current = effectiveTranscriptPrimaryIdx(selectedIdxRef.current);
      dispatchTranscriptApplySegments(list, current >= 0 && current < list.length ? current : 0);
      publish.publishTextBulk(list);
      collapseSelectionTo(clampSegmentIndex(current, list.length));
    };

    const takeText = (idx: number, text: string) => {
      const list = snapshot();
      if (idx < 0 || idx >= list.length || list[idx].text === text) return;
      history.pushUndoForTextEdit(idx, list);
      live.current.publish.publishTextBulk((cur) => cur.map((s, i) => (i === idx ? withManualTranscribeStage({ ...s, text }) : s)));
    };
    const updateSegmentText = (idx: number, text: string) => {
      if (live.current.busy) return;
      takeText(idx, text);
    };

    return {
      history,
      updateSegmentText,
      // What the editor already shows was typed before any busy spell: it is taken in whatever runs.
      flushSegmentTextDrafts: () => void flushEditorTextProjection(snapshot(), takeText),
      pushUndo: () => history.pushUndo(snapshot()),
      undo: () => {
        if (refusedWhileBusy(live.current)) return;
        const list = history.undo(snapshot());
        if (list) restoreList(list);
      },
      redo: () => {
        if (refusedWhileBusy(live.current)) return;
        const list = history.redo(snapshot());
        if (list) restoreList(list);
      },
      resetMutationHistory: history.reset,
    };
  }, [history]);
}
