// The list filter while the editor is mounted: read from storage once, written back on every change,
// projected over the current list and published for keyboard navigation.
import { useEffect, useMemo, useState } from "react";
import type { SegmentDto, TextStage } from "../ipc/projectTypes";
import {
  computeFilteredSegmentIndices,
  deriveSegmentListFilterProjection,
  isDefaultSegmentListFilter,
  readStoredSegmentListFilter,
  resetSegmentListFilter,
  segmentListFilterNavStore,
  toggleSegmentStageFilter,
  writeStoredSegmentListFilter,
  type AnnotationFilter,
  type FrozenFilter,
  type SegmentListFilterProjection,
  type SegmentListFilterState,
} from "../services/editor/segmentListFilter";

export type SegmentListFilterController = {
  filter: SegmentListFilterState;
  active: boolean;
  projection: SegmentListFilterProjection;
  toggleStage: (stage: TextStage) => void;
  setAnnotation: (choice: AnnotationFilter) => void;
  setFrozen: (choice: FrozenFilter) => void;
  reset: () => void;
};

export function useSegmentListFilter(segments: readonly SegmentDto[]): SegmentListFilterController {
  const [filter, setFilter] = useState(readStoredSegmentListFilter);
  const active = !isDefaultSegmentListFilter(filter);

  useEffect(() => writeStoredSegmentListFilter(filter), [filter]);

  // With the default filter every segment matches: text edits then leave the projection as it is.
  const matchSource = active ? segments : null;
  const count = segments.length;
  const projection = useMemo(
    () => deriveSegmentListFilterProjection(matchSource ? computeFilteredSegmentIndices(matchSource, filter) : Array.from({ length: count }, (_, i) => i), count, active),
    [matchSource, count, filter, active],
  );

  useEffect(() => {
    segmentListFilterNavStore.setState(
      { active, indices: projection.indices, displayPositionByIndex: projection.displayPositionByIndex, visibleSet: projection.visibleSet },
      true,
    );
  }, [active, projection]);
  useEffect(() => () => segmentListFilterNavStore.setState({ active: false, indices: [] }, true), []);

  const actions = useMemo(
    () => ({
      toggleStage: (stage: TextStage) => setFilter((f) => toggleSegmentStageFilter(f, stage)),
      setAnnotation: (annotation: AnnotationFilter) => setFilter((f) => ({ ...f, annotation })),
      setFrozen: (frozen: FrozenFilter) => setFilter((f) => ({ ...f, frozen })),
      reset: () => setFilter(resetSegmentListFilter()),
    }),
    [],
  );
  return { filter, active, projection, ...actions };
}
