// Snapping of dragged segment times onto the media ends, the playhead and the other segments' edges.
import type { SegmentDto } from "../../../ipc/projectTypes";
import { roundSec3 } from "./waveformSegmentBounds";
import { isPlaceholderSegment } from "./waveformSegmentPackable";

export const SEGMENT_SNAP_DISTANCE_PX = 8;
export const SEGMENT_SNAP_FALLBACK_SEC = 0.1;

export function segmentSnapThresholdSec(timelineWidthPx: number, durationSec: number): number {
  if (!(timelineWidthPx > 0) || !(durationSec > 0)) return SEGMENT_SNAP_FALLBACK_SEC;
  return (SEGMENT_SNAP_DISTANCE_PX / timelineWidthPx) * durationSec;
}

type SnapSegment = Pick<SegmentDto, "start_sec" | "end_sec"> & { kind?: string | null };

export function collectSegmentSnapTargets(segments: readonly SnapSegment[], o: { durationSec: number; playheadSec?: number; excludeIdx?: number }): number[] {
  const out = new Set<number>([0]);
  if (o.durationSec > 0) out.add(roundSec3(o.durationSec));
  if (o.playheadSec !== undefined && Number.isFinite(o.playheadSec) && o.playheadSec >= 0) out.add(roundSec3(o.playheadSec));
  segments.forEach((s, i) => {
    if (i === o.excludeIdx || isPlaceholderSegment(s, o.durationSec)) return;
    out.add(roundSec3(s.start_sec));
    out.add(roundSec3(s.end_sec));
  });
  return [...out].sort((a, b) => a - b);
}

// The nearest target strictly closer than the threshold (the first of equally near ones), else t.
export function snapSegmentTimeSec(t: number, targets: readonly number[], thresholdSec: number): number {
  let best: number | null = null;
  let bestDist = thresholdSec;
  for (const target of targets) {
    const d = Math.abs(target - t);
    if (d < bestDist) {
      best = target;
      bestDist = d;
    }
  }
  return best === null ? t : roundSec3(best);
}
