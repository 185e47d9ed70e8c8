// The end bound of a scoped segment play: when it has been reached and when it may stop playback.

export type ActiveSegmentPlaybackBound = { startSec: number; endSec: number; generation: number; armed: boolean };

export const SEGMENT_PLAYBACK_END_EPSILON_SEC = 0.016;
// A playhead this far before the end arms the bound.
export const SEGMENT_BOUND_ARM_LEAD_SEC = 0.05;

export function segmentPlaybackReachedEnd(current: number, end: number, epsilon = SEGMENT_PLAYBACK_END_EPSILON_SEC): boolean {
  return Number.isFinite(current) && Number.isFinite(end) && current >= end - epsilon;
}

export function isActiveSegmentPlaybackBound(bound: ActiveSegmentPlaybackBound | null, generation: number): bound is ActiveSegmentPlaybackBound {
  return bound !== null && bound.generation === generation;
}

// Arms the bound for a playhead time and says whether it is armed. A tick lying exactly at the end
// right after a restart is stale and leaves it unarmed.
export function armSegmentPlaybackSession(bound: ActiveSegmentPlaybackBound, playheadSec: number): boolean {
  if (bound.armed) return true;
  const eps = SEGMENT_PLAYBACK_END_EPSILON_SEC;
  if (playheadSec <= bound.startSec + eps || playheadSec < bound.endSec - SEGMENT_BOUND_ARM_LEAD_SEC || playheadSec > bound.endSec + eps) bound.armed = true;
  return bound.armed;
}
