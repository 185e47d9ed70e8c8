// What a segment play start arms, whether a segment play button plays or pauses, and where turning
// the loop on starts from.
import { isActiveSegmentPlaybackBound, SEGMENT_BOUND_ARM_LEAD_SEC, type ActiveSegmentPlaybackBound } from "./segmentPlaybackBound";

// A start this close to the segment start counts as a start from the beginning.
const START_SLACK_SEC = 0.05;

export function resolveSegmentBoundArmAfterPlayStart({
  startAtSec,
  rangeStart,
  rangeEnd,
  generation,
}: {
  startAtSec: number;
  rangeStart: number;
  rangeEnd: number;
  generation: number;
}): { bound: ActiveSegmentPlaybackBound | null; unboundedGeneration: number | null } {
  if (startAtSec >= rangeStart && startAtSec < rangeEnd) {
    const armed = startAtSec < rangeEnd - SEGMENT_BOUND_ARM_LEAD_SEC && !(startAtSec <= rangeStart + START_SLACK_SEC);
    return { bound: { startSec: rangeStart, endSec: rangeEnd, generation, armed }, unboundedGeneration: null };
  }
  return { bound: null, unboundedGeneration: generation };
}

export function shouldPlayThisSegmentInsteadOfPause({
  endStopInFlight,
  bound,
  range,
  generation,
  unboundedSelectedGeneration,
}: {
  endStopInFlight: boolean;
  bound: ActiveSegmentPlaybackBound | null;
  range: { start: number; end: number } | null;
  generation: number;
  unboundedSelectedGeneration: number | null;
}): boolean {
  const boundOfRange = isActiveSegmentPlaybackBound(bound, generation) && range !== null && bound.startSec === range.start && bound.endSec === range.end;
  return !endStopInFlight && !boundOfRange && unboundedSelectedGeneration !== generation;
}

export function resolveLoopTogglePlayOptions({ playheadSec, rangeStart, rangeEnd }: { playheadSec: number; rangeStart: number; rangeEnd: number }): { fromSec?: number; loop: true } {
  return playheadSec >= rangeEnd - SEGMENT_BOUND_ARM_LEAD_SEC ? { fromSec: rangeStart, loop: true } : { loop: true };
}
