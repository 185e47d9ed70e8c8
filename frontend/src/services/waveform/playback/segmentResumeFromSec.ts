// Where the next play of a segment starts: an explicit time, the start after a natural end, the
// point a mid-segment pause froze at, or the start when Space follows a finished segment.
import type { SegmentRange } from "./transport/transportTypes";
import { SEGMENT_PLAYBACK_END_EPSILON_SEC } from "./segmentPlaybackBound";

export type PausedResumeAnchor = { idx: number; timeSec: number };

const STICKY_START_SLACK_SEC = 0.05;

export function resolveSegmentResumeFromSec({
  segment,
  targetIdx,
  explicitFromSec,
  autoStoppedIdx,
  pausedAnchor,
}: {
  segment: SegmentRange;
  targetIdx: number;
  explicitFromSec?: number;
  autoStoppedIdx: number | null;
  pausedAnchor: PausedResumeAnchor | null;
}): number | undefined {
  if (explicitFromSec !== undefined && Number.isFinite(explicitFromSec)) return explicitFromSec;
  if (autoStoppedIdx === targetIdx) return segment.start;
  if (pausedAnchor && pausedAnchor.idx === targetIdx) return pausedAnchor.timeSec;
  return undefined;
}

export function resolveStickySegmentSpaceFromSec({
  segment,
  displaySec,
  authoritySec,
}: {
  segment: SegmentRange;
  displaySec: number;
  authoritySec: number;
}): number | undefined {
  if (!Number.isFinite(displaySec)) return undefined;
  if (displaySec >= segment.end - SEGMENT_PLAYBACK_END_EPSILON_SEC) return segment.start;
  if (Number.isFinite(authoritySec) && authoritySec >= segment.end - SEGMENT_PLAYBACK_END_EPSILON_SEC && displaySec <= segment.start + STICKY_START_SLACK_SEC)
    return segment.start;
  return undefined;
}

// Where a row's own play control starts that row: at the playhead when it stands inside the row
// (a pause there), else at the row's start, never at a playhead elsewhere.
export function resolveRowPlayFromSec({ segment, displaySec }: { segment: SegmentRange; displaySec: number }): number {
  const inside = Number.isFinite(displaySec) && displaySec >= segment.start && displaySec < segment.end - SEGMENT_PLAYBACK_END_EPSILON_SEC;
  return inside ? displaySec : segment.start;
}
