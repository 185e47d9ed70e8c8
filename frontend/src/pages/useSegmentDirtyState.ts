// Whether the open file's segments differ, in what is persisted, from the last saved list.
import { useCallback, useRef } from "react";
import type { SegmentDto } from "../ipc/projectTypes";
import { segmentsEqualForPersist } from "../services/editor/segmentList";

export const UNSAVED_CLOSE_DISCARD_PROMPT = "关闭后未保存的正文修改将丢失。\n可先保存并退出，或放弃修改后退出。";
export const UNSAVED_NAV_DISCARD_PROMPT = "离开后未保存的正文修改将丢失。\n可先保存再离开，或放弃修改后继续。";

export type SegmentDirtyState = {
  hasUnsavedSegmentChanges: () => boolean;
  getSavedSnapshot: () => SegmentDto[];
  setSavedSnapshot: (list: readonly SegmentDto[]) => void;
  clearSavedSnapshot: () => void;
};

const reindexed = (list: readonly SegmentDto[]) => list.map((s, idx) => ({ ...s, idx }));

export function useSegmentDirtyState(currentFileId: string | null, segments: readonly SegmentDto[]): SegmentDirtyState {
  const saved = useRef<SegmentDto[]>([]);
  const live = useRef({ currentFileId, segments });
  live.current = { currentFileId, segments };

  const hasUnsavedSegmentChanges = useCallback(() => {
    if (!live.current.currentFileId) return false;
    return !segmentsEqualForPersist(live.current.segments, saved.current);
  }, []);
  const getSavedSnapshot = useCallback(() => saved.current.map((s) => ({ ...s })), []);
  const setSavedSnapshot = useCallback((list: readonly SegmentDto[]) => {
    saved.current = reindexed(list);
  }, []);
  const clearSavedSnapshot = useCallback(() => {
    saved.current = [];
  }, []);
  return { hasUnsavedSegmentChanges, getSavedSnapshot, setSavedSnapshot, clearSavedSnapshot };
}
