// After a split or merge: which segment holds the playhead now and what becomes of the resume markers.
import { resolveSegmentIdxContainingPlayhead } from "./playbackSession";
import { SEGMENT_PLAYBACK_END_EPSILON_SEC } from "./segmentPlaybackBound";
import type { PausedResumeAnchor } from "./segmentResumeFromSec";

export type StructureRemap = { idx: number; autoStoppedIdx: number | null; pausedAnchor: PausedResumeAnchor | null };

export function resolveSegmentPlaybackStructureRemap({
  playheadSec,
  segments,
  hadAutoStopped,
  hadAnchor,
}: {
  playheadSec: number;
  segments: readonly { start_sec: number; end_sec: number }[];
  hadAutoStopped: boolean;
  hadAnchor: boolean;
}): StructureRemap {
  const idx = resolveSegmentIdxContainingPlayhead(segments, playheadSec);
  if (idx < 0) return { idx, autoStoppedIdx: null, pausedAnchor: null };
  const s = segments[idx];
  const end = Math.max(s.start_sec, s.end_sec);
  if (hadAutoStopped) {
    return playheadSec >= end - SEGMENT_PLAYBACK_END_EPSILON_SEC
      ? { idx, autoStoppedIdx: idx, pausedAnchor: null }
      : { idx, autoStoppedIdx: null, pausedAnchor: { idx, timeSec: playheadSec } };
  }
  if (hadAnchor) return { idx, autoStoppedIdx: null, pausedAnchor: { idx, timeSec: playheadSec } };
  return { idx, autoStoppedIdx: null, pausedAnchor: null };
}
