// Segment time bounds on the waveform: clamping to the media, the overlay box of a segment, and the
// draft-aware bounds reader the overlay uses while a drag is live.
import type { SegmentDto } from "../../../ipc/projectTypes";
import { timeToTimelinePx } from "../viewport/waveformProjection";
import { WAVEFORM_SEGMENT_MIN_SPAN_SEC } from "./waveformSegmentPackable";

export { isPlaceholderSegment, selectPackableSegmentIndices, selectPackableSegments, collectPackableSegmentSpansSec } from "./waveformSegmentPackable";

export const OVERLAY_MIN_HEIGHT_PX = 20;
export const OVERLAY_MIN_WIDTH_PX = 2;

export const roundSec3 = (x: number): number => (Number.isFinite(x) ? Math.round(x * 1000) / 1000 : 0);

export type SecBounds = { startSec: number; endSec: number };

// Ordered, not before 0, at least the minimum span and not past the duration, on whole milliseconds.
export function clampSegmentTimeBounds(start: number, end: number, durationSec: number): SecBounds {
  const lo = Math.min(start, end);
  const hi = Math.max(start, end);
  const d = Math.max(durationSec, WAVEFORM_SEGMENT_MIN_SPAN_SEC);
  const s = roundSec3(Math.max(0, lo));
  return { startSec: s, endSec: roundSec3(Math.min(Math.max(s + WAVEFORM_SEGMENT_MIN_SPAN_SEC, hi), d)) };
}

export type OverlayBox = { leftPx: number; widthPx: number; topPx: number; heightPx: number };

export function segmentOverlayGeometry(startSec: number, endSec: number, timelineWidthPx: number, durationSec: number, containerHeightPx: number): OverlayBox {
  const b = clampSegmentTimeBounds(startSec, endSec, durationSec);
  const leftPx = timeToTimelinePx(b.startSec, timelineWidthPx, durationSec);
  const widthPx = Math.max(OVERLAY_MIN_WIDTH_PX, timeToTimelinePx(b.endSec, timelineWidthPx, durationSec) - leftPx);
  return { leftPx, widthPx, topPx: 0, heightPx: Math.max(OVERLAY_MIN_HEIGHT_PX, containerHeightPx) };
}

export type NeighborPatch = { idx: number; startSec: number; endSec: number };
export type SegmentOverlayDraft = { idx: number; startSec: number; endSec: number; neighborPatches: NeighborPatch[]; pendingDeleteIndices: number[] };

// The bounds shown for an index: none while it waits for deletion, the draft's or a patch's while
// a drag is live, else its own.
export function resolveSegmentBoundsAt(segments: readonly Pick<SegmentDto, "start_sec" | "end_sec">[], idx: number, draft: SegmentOverlayDraft | null): SecBounds | null {
  const s = segments[idx];
  if (!s) return null;
  if (draft) {
    if (draft.pendingDeleteIndices.includes(idx)) return null;
    if (draft.idx === idx) return { startSec: draft.startSec, endSec: draft.endSec };
    const patch = draft.neighborPatches.find((p) => p.idx === idx);
    if (patch) return { startSec: patch.startSec, endSec: patch.endSec };
  }
  return { startSec: s.start_sec, endSec: s.end_sec };
}
