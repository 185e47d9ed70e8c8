// Fill rules of the segment bands on the canvas: selection state, visited segments and the palette.
import type { WaveformSegmentBandPalette } from "./waveformThemeColors";

export const VISITED_PLAYHEAD_EPS_SEC = 0.04;

export type SegmentFillState = { selected: boolean; inSelection: boolean; multiSelectActive: boolean };
export type BandSelection = { selectedIdx: number; selectedIndices?: ReadonlySet<number> | readonly number[]; selectionLo?: number; selectionHi?: number; selectionCount?: number };

const sizeOf = (s: BandSelection["selectedIndices"]) => (s ? ("size" in s ? s.size : s.length) : 0);
const hasIn = (s: NonNullable<BandSelection["selectedIndices"]>, i: number) => ("has" in s ? s.has(i) : s.includes(i));

export function resolveWaveformSegmentFillState(idx: number, sel: BandSelection): SegmentFillState {
  const selected = idx === sel.selectedIdx;
  const count = sel.selectionCount ?? 0;
  const multiSelectActive = sizeOf(sel.selectedIndices) > 1 || count > 1;
  const lo = sel.selectionLo ?? sel.selectedIdx;
  const hi = sel.selectionHi ?? sel.selectedIdx;
  const listed = sel.selectedIndices && sizeOf(sel.selectedIndices) > 0 ? hasIn(sel.selectedIndices, idx) : count > 1 && idx >= lo && idx <= hi;
  return { selected, inSelection: !selected && multiSelectActive && listed, multiSelectActive };
}

type FillSegment = { start_sec: number; frozen?: boolean; low_confidence?: boolean };

// Frozen bands show only low confidence or idle, never a selection wash.
export function segmentBandFillStyle(segment: FillSegment, state: SegmentFillState, playheadSec: number, palette: WaveformSegmentBandPalette): string {
  if (segment.frozen) return segment.low_confidence ? palette.lowConfidence : palette.idle;
  if (state.multiSelectActive && (state.selected || state.inSelection)) return palette.inSelection;
  if (state.selected) return palette.selected;
  if (state.inSelection) return palette.inSelection;
  if (segment.low_confidence) return palette.lowConfidence;
  if (Number.isFinite(playheadSec) && playheadSec > segment.start_sec + VISITED_PLAYHEAD_EPS_SEC) return palette.visited;
  return palette.idle;
}

// The last segment the playhead has passed the start of, or -1.
export function resolveVisitedSegmentIndexAtPlayhead(segments: readonly { start_sec: number }[], playheadSec: number): number {
  if (!Number.isFinite(playheadSec)) return -1;
  let lo = 0;
  let hi = segments.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (segments[mid].start_sec + VISITED_PLAYHEAD_EPS_SEC < playheadSec) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}
