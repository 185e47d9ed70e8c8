// What a lasso over the waveform selects: every shown, packable segment that overlaps its range,
// added to the selection kept under Shift.
import type { SegmentDto } from "../../../ipc/projectTypes";
import { isPlaceholderSegment } from "./waveformSegmentPackable";

export type SegmentLassoOutcome = { indices: number[]; hitCount: number; mode: "select" | "create"; primaryIdx: number };

export function computeSegmentLassoOutcome(
  segments: readonly (Pick<SegmentDto, "start_sec" | "end_sec"> & { kind?: string | null })[],
  t0: number,
  t1: number,
  durationSec: number,
  baseIndices: readonly number[],
  visibleIndexSet?: ReadonlySet<number> | null,
): SegmentLassoOutcome {
  const lo = Math.min(t0, t1);
  const hi = Math.max(t0, t1);
  const base = new Set(baseIndices);
  const picked = new Set(baseIndices);
  const hits: number[] = [];
  segments.forEach((s, i) => {
    if (isPlaceholderSegment(s, durationSec) || (visibleIndexSet && !visibleIndexSet.has(i))) return;
    if (s.end_sec > lo && s.start_sec < hi) {
      hits.push(i);
      picked.add(i);
    }
  });
  const fresh = hits.find((i) => !base.has(i));
  return {
    indices: [...picked].sort((a, b) => a - b),
    hitCount: hits.length,
    mode: hits.length > 0 ? "select" : "create",
    primaryIdx: fresh ?? hits[0] ?? -1,
  };
}
