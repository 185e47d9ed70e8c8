// Whether the open file's segments differ, in what is persisted, from the last saved list; the saved
// snapshot itself; and the two texts of the unsaved-changes dialog.
import { useCallback, useRef } from "react";
import type { SegmentDto } from "../ipc/projectTypes";
import { segmentPersistLine, segmentsEqualForPersist, snapshotSegmentsForPersist } from "../services/editor/segmentList";

export const UNSAVED_CLOSE_DISCARD_PROMPT = "关闭后未保存的正文修改将丢失。\n可先保存并退出，或放弃修改后退出。";
export const UNSAVED_NAV_DISCARD_PROMPT = "离开后未保存的正文修改将丢失。\n可先保存再离开，或放弃修改后继续。";

export type SegmentDirtyState = {
  hasUnsavedSegmentChanges: () => boolean;
  getSavedSnapshot: () => SegmentDto[];
  setSavedSnapshot: (list: readonly SegmentDto[]) => void;
  clearSavedSnapshot: () => void;
  markSegmentsSaved: () => void;
  confirmDiscardUnsavedIfNeeded: () => boolean;
};

export function useSegmentDirtyState(currentFileId: string | null, getLiveSegments: () => readonly SegmentDto[]): SegmentDirtyState {
  const saved = useRef<{ list: SegmentDto[]; signature: string[] }>({ list: [], signature: [] });
  const live = useRef({ currentFileId, getLiveSegments });
  live.current = { currentFileId, getLiveSegments };

  const setSavedSnapshot = useCallback((list: readonly SegmentDto[]) => {
    const snapshot = snapshotSegmentsForPersist(list);
    saved.current = { list: snapshot, signature: snapshot.map(segmentPersistLine) };
  }, []);
  const hasUnsavedSegmentChanges = useCallback(() => {
    if (!live.current.currentFileId) return false;
    // Records are compared as they are (the persisted fields hold no index), each line remembered.
    const current = live.current.getLiveSegments();
    const signature = saved.current.signature;
    if (current.length === signature.length && current.every((s, i) => segmentPersistLine(s) === signature[i])) return false;
    return !segmentsEqualForPersist(current, saved.current.list);
  }, []);
  const getSavedSnapshot = useCallback(() => saved.current.list.map((s) => ({ ...s })), []);
  const clearSavedSnapshot = useCallback(() => setSavedSnapshot([]), [setSavedSnapshot]);
  const markSegmentsSaved = useCallback(() => setSavedSnapshot(live.current.getLiveSegments()), [setSavedSnapshot]);
  const confirmDiscardUnsavedIfNeeded = useCallback(() => !hasUnsavedSegmentChanges(), [hasUnsavedSegmentChanges]);
  return { hasUnsavedSegmentChanges, getSavedSnapshot, setSavedSnapshot, clearSavedSnapshot, markSegmentsSaved, confirmDiscardUnsavedIfNeeded };
}
