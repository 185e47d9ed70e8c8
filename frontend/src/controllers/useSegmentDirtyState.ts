// Whether the open file's segments differ, in what is persisted, from the last saved list; the saved
// snapshot itself; and the two texts of the unsaved-changes dialog.
import { useCallback, useRef } from "react";
import type { SegmentDto } from "../ipc/projectTypes";
import { segmentPersistLine, segmentsEqualForPersist, snapshotSegmentsForPersist } from "../services/editor/segmentList";
import { editorHasTextAheadOfList } from "../services/editor/transcriptEditorRegistry";
import { copyWithUidIndex } from "../services/editor/segmentUidIndex";

export const UNSAVED_CLOSE_DISCARD_PROMPT = "关闭后未保存的正文修改将丢失。\n可先保存并退出，或放弃修改后退出。";
export const UNSAVED_NAV_DISCARD_PROMPT = "离开后未保存的正文修改将丢失。\n可先保存再离开，或放弃修改后继续。";

export type SegmentDirtyState = {
  hasUnsavedSegmentChanges: () => boolean;
  // The list's unsaved changes or text typed in the editor that has not reached the list yet: what
  // the leave guard finds once it has moved that text into the list.
  hasUnsavedEdits: () => boolean;
  getSavedSnapshot: () => SegmentDto[];
  // The saved snapshot's records as kept (not copied), for comparisons by record.
  peekSavedSnapshot: () => readonly SegmentDto[];
  setSavedSnapshot: (list: readonly SegmentDto[]) => void;
  clearSavedSnapshot: () => void;
  markSegmentsSaved: () => void;
  confirmDiscardUnsavedIfNeeded: () => boolean;
};

export function useSegmentDirtyState(currentFileId: string | null, getLiveSegments: () => readonly SegmentDto[]): SegmentDirtyState {
  // The records as given. Records are replaced, never changed in place: one that is still the same
  // object is unchanged, and only the others are compared by their persisted fields (each record's
  // line is remembered), so neither taking a long list as saved nor testing it costs a pass of copies.
  const saved = useRef<readonly SegmentDto[]>([]);
  const live = useRef({ currentFileId, getLiveSegments });
  live.current = { currentFileId, getLiveSegments };

  const setSavedSnapshot = useCallback((list: readonly SegmentDto[]) => {
    saved.current = copyWithUidIndex(list);
  }, []);
  const hasUnsavedSegmentChanges = useCallback(() => {
    if (!live.current.currentFileId) return false;
    const current = live.current.getLiveSegments();
    const base = saved.current;
    if (current.length === base.length && current.every((s, i) => s === base[i] || segmentPersistLine(s) === segmentPersistLine(base[i]))) return false;
    return !segmentsEqualForPersist(current, base);
  }, []);
  // The list first: its records compare by identity, while the editor's lines are read one by one.
  const hasUnsavedEdits = useCallback(
    () => hasUnsavedSegmentChanges() || (live.current.currentFileId !== null && editorHasTextAheadOfList(live.current.getLiveSegments())),
    [hasUnsavedSegmentChanges],
  );
  const getSavedSnapshot = useCallback(() => snapshotSegmentsForPersist(saved.current), []);
  const peekSavedSnapshot = useCallback(() => saved.current, []);
  const clearSavedSnapshot = useCallback(() => setSavedSnapshot([]), [setSavedSnapshot]);
  const markSegmentsSaved = useCallback(() => setSavedSnapshot(live.current.getLiveSegments()), [setSavedSnapshot]);
  const confirmDiscardUnsavedIfNeeded = useCallback(() => !hasUnsavedSegmentChanges(), [hasUnsavedSegmentChanges]);
  return { hasUnsavedSegmentChanges, hasUnsavedEdits, getSavedSnapshot, peekSavedSnapshot, setSavedSnapshot, clearSavedSnapshot, markSegmentsSaved, confirmDiscardUnsavedIfNeeded };
}
