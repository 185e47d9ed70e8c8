// The sticky playback session (what Space and the play buttons mean next) and the segment that
// holds the playhead.
import type { SegmentRange } from "./transport/transportTypes";

export type PlaybackSession = { kind: "global" } | { kind: "segment"; idx: number };

// A playhead this far past the last segment's end still belongs to it.
const LAST_SEGMENT_TAIL_SEC = 0.05;

const rangeOf = (s: { start_sec: number; end_sec: number }): SegmentRange => ({ start: Math.min(s.start_sec, s.end_sec), end: Math.max(s.start_sec, s.end_sec) });

export function resolveSegmentIdxContainingPlayhead(segments: readonly { start_sec: number; end_sec: number }[], t: number): number {
  if (segments.length === 0) return -1;
  for (let i = 0; i < segments.length; i += 1) {
    const { start, end } = rangeOf(segments[i]);
    if (t >= start && t < end) return i;
  }
  const last = rangeOf(segments[segments.length - 1]);
  if (t >= last.end && t - last.end <= LAST_SEGMENT_TAIL_SEC) return segments.length - 1;
  let best = -1;
  let bestDistance = Number.POSITIVE_INFINITY;
  for (let i = 0; i < segments.length; i += 1) {
    const { start, end } = rangeOf(segments[i]);
    const distance = t < start ? start - t : t >= end ? t - end : 0;
    if (distance <= bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

// A pause never moves the playhead back.
export function resolveSegmentPauseFreezeSec({ displaySec, authoritySec }: { displaySec: number; authoritySec: number }): number {
  const display = Number.isFinite(displaySec) ? displaySec : 0;
  return Number.isFinite(authoritySec) ? Math.max(display, authoritySec) : display;
}
