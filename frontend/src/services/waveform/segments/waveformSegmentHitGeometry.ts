// Which segment a pointer on the waveform hits and which part of it: narrow segments get a wider
// hit box (cut back at the gaps to their neighbours), edges resize and the middle moves.
import type { SegmentDto } from "../../../ipc/projectTypes";
import { timelinePxToTime, timeToTimelinePx } from "../viewport/waveformProjection";
import { OVERLAY_MIN_WIDTH_PX } from "./waveformSegmentBounds";
import { isPlaceholderSegment } from "./waveformSegmentPackable";

export const WAVEFORM_SEGMENT_EDGE_HIT_PX = 8;
export const WAVEFORM_SEGMENT_MIN_HIT_WIDTH_PX = 24;

export type SegmentGrabMode = "move" | "resize-start" | "resize-end";
export type HitBox = { leftPx: number; widthPx: number };
type HitSegment = Pick<SegmentDto, "start_sec" | "end_sec"> & { kind?: string | null };

export function segmentPaintedBox(s: HitSegment, timelineWidthPx: number, durationSec: number): HitBox {
  const leftPx = timeToTimelinePx(s.start_sec, timelineWidthPx, durationSec);
  return { leftPx, widthPx: Math.max(OVERLAY_MIN_WIDTH_PX, timeToTimelinePx(s.end_sec, timelineWidthPx, durationSec) - leftPx) };
}

// Packable indices sorted by start, then end: the order neighbours are taken from.
export function sortedPackableIndices(segments: readonly HitSegment[], durationSec: number): number[] {
  const out: number[] = [];
  segments.forEach((s, i) => {
    if (!isPlaceholderSegment(s, durationSec)) out.push(i);
  });
  return out.sort((a, b) => segments[a].start_sec - segments[b].start_sec || segments[a].end_sec - segments[b].end_sec);
}

export function resolvePackableSegmentPaintedNeighbors(segments: readonly HitSegment[], idx: number, durationSec: number): { prev: number; next: number } {
  const order = sortedPackableIndices(segments, durationSec);
  const at = order.indexOf(idx);
  if (at < 0) return { prev: -1, next: -1 };
  return { prev: at > 0 ? order[at - 1] : -1, next: at < order.length - 1 ? order[at + 1] : -1 };
}

// A box narrower than the minimum is widened around its centre, kept on the timeline, then cut back
// to the middle of the gap on each side, never below its painted box.
export function computeSegmentHitBox(box: HitBox, o: { timelineWidthPx: number; prevPaintedEndPx?: number | null; nextPaintedStartPx?: number | null }): HitBox {
  if (box.widthPx >= WAVEFORM_SEGMENT_MIN_HIT_WIDTH_PX) return box;
  const right0 = box.leftPx + box.widthPx;
  const w = Math.min(WAVEFORM_SEGMENT_MIN_HIT_WIDTH_PX, Math.max(box.widthPx, o.timelineWidthPx));
  let left = Math.min(Math.max(0, box.leftPx + box.widthPx / 2 - w / 2), Math.max(0, o.timelineWidthPx - w));
  let right = left + w;
  if (o.prevPaintedEndPx !== null && o.prevPaintedEndPx !== undefined) left = Math.max(left, (o.prevPaintedEndPx + box.leftPx) / 2);
  if (o.nextPaintedStartPx !== null && o.nextPaintedStartPx !== undefined) right = Math.min(right, (right0 + o.nextPaintedStartPx) / 2);
  left = Math.min(left, box.leftPx);
  right = Math.max(right, right0);
  return { leftPx: left, widthPx: right - left };
}

export const segmentEdgeZonePx = (hitWidthPx: number): number => (hitWidthPx >= 16 ? WAVEFORM_SEGMENT_EDGE_HIT_PX : Math.max(1, Math.floor(hitWidthPx / 3)));

export function resolveSegmentGrabMode(pointerTimelinePx: number, hit: HitBox): SegmentGrabMode {
  const x = pointerTimelinePx - hit.leftPx;
  const edge = segmentEdgeZonePx(hit.widthPx);
  if (x <= edge) return "resize-start";
  if (x >= hit.widthPx - edge) return "resize-end";
  return "move";
}

// The hit box of one segment with its painted neighbours.
export function segmentHitBoxAt(segments: readonly HitSegment[], idx: number, timelineWidthPx: number, durationSec: number): HitBox {
  const { prev, next } = resolvePackableSegmentPaintedNeighbors(segments, idx, durationSec);
  const box = (i: number) => segmentPaintedBox(segments[i], timelineWidthPx, durationSec);
  return computeSegmentHitBox(box(idx), {
    timelineWidthPx,
    prevPaintedEndPx: prev >= 0 ? box(prev).leftPx + box(prev).widthPx : null,
    nextPaintedStartPx: next >= 0 ? box(next).leftPx : null,
  });
}

export type WaveformPointerHitInput = {
  pointerTimeSec: number;
  localY: number;
  layoutHeightPx: number;
  segments: readonly HitSegment[];
  durationSec: number;
  timelineWidthPx: number;
  primaryIdx: number;
  visibleIndexSet?: ReadonlySet<number> | null;
};

// The segment under a pointer on the blank shell (−1 for none): the primary selection wins among
// several hits, else the one painted on top (the largest index).
export function resolveSegmentIndexAtWaveformPointer(i: WaveformPointerHitInput): number {
  if (!(i.localY >= 0 && i.localY <= i.layoutHeightPx)) return -1;
  const order = sortedPackableIndices(i.segments, i.durationSec);
  const geometric = i.timelineWidthPx > 0 && i.durationSec > 0;
  const boxes = geometric ? order.map((idx) => segmentPaintedBox(i.segments[idx], i.timelineWidthPx, i.durationSec)) : [];
  let best = -1;
  order.forEach((idx, k) => {
    if (i.visibleIndexSet && !i.visibleIndexSet.has(idx)) return;
    let t0 = i.segments[idx].start_sec;
    let t1 = i.segments[idx].end_sec;
    if (geometric) {
      const prev = boxes[k - 1];
      const hit = computeSegmentHitBox(boxes[k], {
        timelineWidthPx: i.timelineWidthPx,
        prevPaintedEndPx: prev ? prev.leftPx + prev.widthPx : null,
        nextPaintedStartPx: boxes[k + 1]?.leftPx ?? null,
      });
      t0 = timelinePxToTime(hit.leftPx, i.timelineWidthPx, i.durationSec);
      t1 = timelinePxToTime(hit.leftPx + hit.widthPx, i.timelineWidthPx, i.durationSec);
    }
    if (i.pointerTimeSec < t0 || i.pointerTimeSec > t1) return;
    if (i.primaryIdx >= 0 && best === i.primaryIdx) return;
    best = idx === i.primaryIdx ? idx : Math.max(best, idx);
  });
  return best;
}
