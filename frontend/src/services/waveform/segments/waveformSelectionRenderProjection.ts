// Which segments the overlay shows as elements (the selection and the dragged segment, at most 32
// sparse ones plus the ends of a large selection) and which the band canvas must therefore skip.
export const MAX_DOM_OVERLAY_SPARSE = 32;

export type WaveformSelectionChromeView = {
  selectedIdx: number;
  selectedIndices: ReadonlySet<number>;
  selectionLo: number;
  selectionHi: number;
  selectionCount: number;
  isContiguousSelection: boolean;
};

export type WaveformSelectionRenderProjection = {
  overlayInteractiveIndices: number[];
  canvasSkipIndexSet: Set<number>;
  fallbackTargetIdx: number;
};

const hasElementFor = (root: ParentNode | null | undefined, idx: number) => root?.querySelector(`[data-segment-idx="${idx}"]`) != null;

export function resolveWaveformSelectionRenderProjection(
  segmentCount: number,
  view: WaveformSelectionChromeView | null,
  draftIdx: number,
  overlayRoot?: ParentNode | null,
): WaveformSelectionRenderProjection {
  const out: number[] = [];
  const add = (i: number) => {
    if (Number.isInteger(i) && i >= 0 && i < segmentCount && !out.includes(i)) out.push(i);
  };
  const primary = view?.selectedIdx ?? -1;
  if (view && primary >= 0) {
    const a = view.selectionLo >= 0 ? view.selectionLo : primary;
    const b = view.selectionHi >= 0 ? view.selectionHi : primary;
    const lo = Math.max(0, Math.min(a, b));
    const hi = Math.min(segmentCount - 1, Math.max(a, b));
    const capped = (from: number, to: number) => {
      if (to - from + 1 <= MAX_DOM_OVERLAY_SPARSE) for (let i = from; i <= to; i++) add(i);
      else [primary, from, to].forEach(add);
    };
    const picked = [...view.selectedIndices].sort((x, y) => x - y);
    if (picked.length > 0) {
      if (picked.length <= MAX_DOM_OVERLAY_SPARSE) picked.forEach(add);
      else [primary, picked[0], picked[picked.length - 1], lo, hi].forEach(add);
      if (view.isContiguousSelection && view.selectionCount > 1 && hi > lo) capped(lo, hi);
    } else if (view.selectionCount > 1 && hi > lo) capped(lo, hi);
    else add(primary);
  }
  add(draftIdx);
  const skip = new Set(out);
  let fallbackTargetIdx = -1;
  if (primary >= 0 && skip.has(primary) && !hasElementFor(overlayRoot, primary)) {
    skip.delete(primary);
    fallbackTargetIdx = primary;
  }
  if (draftIdx >= 0 && skip.has(draftIdx) && !hasElementFor(overlayRoot, draftIdx)) {
    skip.delete(draftIdx);
    fallbackTargetIdx = draftIdx;
  }
  return { overlayInteractiveIndices: out, canvasSkipIndexSet: skip, fallbackTargetIdx };
}

// From the transcript editor's selection projection, else the host's selected index.
export function resolveWaveformSelectionChromeView(
  projection: { primaryIdx: number; selectedSet: ReadonlySet<number> },
  hostSelectedIdx: number,
  segmentCount: number,
): WaveformSelectionChromeView {
  if (projection.primaryIdx >= 0 && projection.primaryIdx < segmentCount && projection.selectedSet.size > 0) {
    const picked = [...projection.selectedSet];
    const lo = Math.min(...picked);
    const hi = Math.max(...picked);
    return {
      selectedIdx: projection.primaryIdx,
      selectedIndices: projection.selectedSet,
      selectionLo: lo,
      selectionHi: hi,
      selectionCount: picked.length,
      isContiguousSelection: picked.length === hi - lo + 1,
    };
  }
  const has = hostSelectedIdx >= 0 && hostSelectedIdx < segmentCount;
  return { selectedIdx: has ? hostSelectedIdx : -1, selectedIndices: new Set(), selectionLo: hostSelectedIdx, selectionHi: hostSelectedIdx, selectionCount: has ? 1 : 0, isContiguousSelection: false };
}
