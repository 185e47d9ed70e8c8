// The only ways the open file's segment list changes: a structure publish (rendered before it returns)
// or a text publish (rendered later), both visible at once through the live snapshot.
import { useMemo, useRef, type MutableRefObject } from "react";
import { flushSync } from "react-dom";
import type { SegmentDto } from "../ipc/projectTypes";
import { reconcileSegmentsRefWithState } from "../services/editor/segmentList";
import { withManualTranscribeStage } from "../services/editor/segmentStages";
import { flushEditorTextProjection } from "../services/editor/transcriptEditorRegistry";

type ListUpdate = SegmentDto[] | ((list: SegmentDto[]) => SegmentDto[]);

export type SegmentPublishApi = {
  getCurrentSegmentsSnapshot: () => SegmentDto[];
  publishStructure: (next: ListUpdate) => SegmentDto[];
  publishTextBulk: (next: ListUpdate) => SegmentDto[];
  commitTextDraftsForStructureMutation: () => void;
  publishTranscribeClear: () => void;
  publishTranscribeRestore: (list: SegmentDto[]) => void;
};

export type SegmentListCell = {
  segments: SegmentDto[];
  segmentsRef: MutableRefObject<SegmentDto[]>;
  setSegments: (next: SegmentDto[]) => void;
};

export function useSegmentPublish(cell: SegmentListCell): SegmentPublishApi {
  const { segments, segmentsRef, setSegments } = cell;
  const rendered = useRef(segments);
  rendered.current = segments;
  // Typed text that has not rendered yet stays in the snapshot.
  segmentsRef.current = reconcileSegmentsRefWithState(segmentsRef.current, segments) as SegmentDto[];

  return useMemo(() => {
    const getCurrentSegmentsSnapshot = () => segmentsRef.current;
    const publishStructure = (next: ListUpdate) => {
      const list = typeof next === "function" ? next(rendered.current) : next;
      flushSync(() => setSegments(list));
      return list;
    };
    const publishTextBulk = (next: ListUpdate) => {
      const list = typeof next === "function" ? next(segmentsRef.current) : next;
      setSegments(list);
      return list;
    };
    const commitTextDraftsForStructureMutation = () => {
      const base = segmentsRef.current;
      const updates = new Map<number, string>();
      flushEditorTextProjection(base, (idx, text) => updates.set(idx, text));
      if (updates.size === 0) return;
      publishStructure(base.map((s, i) => (updates.has(i) ? withManualTranscribeStage({ ...s, text: updates.get(i)! }) : s)));
    };
    return {
      getCurrentSegmentsSnapshot,
      publishStructure,
      publishTextBulk,
      commitTextDraftsForStructureMutation,
      publishTranscribeClear: () => void publishStructure([]),
      publishTranscribeRestore: (list: SegmentDto[]) => void publishTextBulk(list),
    };
  }, [segmentsRef, setSegments]);
}
