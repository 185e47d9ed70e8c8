// The neighbour rule of a dragged segment: a moved segment stays between its neighbours; a dragged
// edge pushes the next segment's edge while that keeps the minimum span and eats it otherwise.
import type { SegmentDto } from "../../../ipc/projectTypes";
import { snapSegmentTimeSec } from "./segmentTimeSnap";
import type { SegmentGrabMode } from "./waveformSegmentHitGeometry";
import { clampSegmentTimeBounds, roundSec3, type NeighborPatch, type SecBounds } from "./waveformSegmentBounds";
import { WAVEFORM_SEGMENT_MIN_SPAN_SEC } from "./waveformSegmentPackable";

const GAP_EPS_SEC = 1e-6;

export type FinalizedOverlayBounds = { active: SecBounds; neighborPatches: NeighborPatch[]; deleteIndices: number[] };

export type FinalizeOverlayBoundsInput = {
  bounds: SecBounds;
  mode: SegmentGrabMode;
  activeIdx: number;
  segments: readonly Pick<SegmentDto, "start_sec" | "end_sec">[];
  snapTargets: readonly number[];
  snapThresholdSec: number;
  snapEnabled: boolean;
  durationSec: number;
  minSpanSec?: number;
};

export function snapOverlayBounds(b: SecBounds, mode: SegmentGrabMode, targets: readonly number[], thresholdSec: number): SecBounds {
  if (mode === "resize-end") return { startSec: b.startSec, endSec: snapSegmentTimeSec(b.endSec, targets, thresholdSec) };
  const start = snapSegmentTimeSec(b.startSec, targets, thresholdSec);
  if (mode === "resize-start") return { startSec: start, endSec: b.endSec };
  return { startSec: roundSec3(start), endSec: roundSec3(b.endSec + (start - b.startSec)) };
}

// Deletions are listed from the highest index down; none when the active span falls below the minimum.
export function finalizeSegmentOverlayBoundsEat(i: FinalizeOverlayBoundsInput): FinalizedOverlayBounds | null {
  const min = i.minSpanSec ?? WAVEFORM_SEGMENT_MIN_SPAN_SEC;
  const segs = i.segments;
  const snapped = i.snapEnabled ? snapOverlayBounds(i.bounds, i.mode, i.snapTargets, i.snapThresholdSec) : i.bounds;
  const limit = i.durationSec > 0 ? i.durationSec : Math.max(snapped.startSec, snapped.endSec, ...segs.map((s) => s.end_sec));
  let { startSec: start, endSec: end } = clampSegmentTimeBounds(snapped.startSec, snapped.endSec, limit);
  const patches: NeighborPatch[] = [];
  const deletions: number[] = [];
  if (i.mode === "move") {
    const lo = i.activeIdx > 0 ? segs[i.activeIdx - 1].end_sec + GAP_EPS_SEC : 0;
    const hi = i.activeIdx < segs.length - 1 ? segs[i.activeIdx + 1].start_sec - GAP_EPS_SEC : limit;
    const span = end - start;
    if (start < lo) [start, end] = [lo, lo + span];
    if (end > hi) [start, end] = [hi - span, hi];
    start = Math.max(start, lo);
    end = Math.min(end, hi);
  } else if (i.mode === "resize-end") {
    for (let j = i.activeIdx + 1; j < segs.length && end > segs[j].start_sec + GAP_EPS_SEC; j++) {
      if (segs[j].end_sec - end >= min) {
        patches.push({ idx: j, startSec: roundSec3(end), endSec: roundSec3(segs[j].end_sec) });
        break;
      }
      deletions.push(j);
    }
    deletions.reverse();
  } else {
    for (let j = i.activeIdx - 1; j >= 0 && start < segs[j].end_sec - GAP_EPS_SEC; j--) {
      if (start - segs[j].start_sec >= min) {
        patches.push({ idx: j, startSec: roundSec3(segs[j].start_sec), endSec: roundSec3(start) });
        break;
      }
      deletions.push(j);
    }
  }
  start = roundSec3(start);
  end = roundSec3(end);
  if (end - start < min - 1e-9) return null;
  return { active: { startSec: start, endSec: end }, neighborPatches: patches, deleteIndices: deletions };
}
