// What Space and the toolbar's global play button do, from the session and the playhead.
import type { PlaybackSession } from "./playbackSession";

export type SessionToggleDecision =
  | { kind: "pauseKeepingSession" }
  | { kind: "resumeSegment"; idx: number }
  | { kind: "startGlobal" }
  | { kind: "exitSegmentToGlobal" };

export function resolveSessionTogglePlay({
  isPlaying,
  session,
  segmentStillExists,
  playheadContainingIdx,
  selectedSegmentIdx,
  preferGlobalSpace,
}: {
  isPlaying: boolean;
  session: PlaybackSession | null;
  segmentStillExists: boolean;
  playheadContainingIdx: number;
  selectedSegmentIdx: number;
  preferGlobalSpace: boolean;
}): SessionToggleDecision {
  if (isPlaying) return { kind: "pauseKeepingSession" };
  const hasPlayhead = playheadContainingIdx >= 0;
  const hasSelection = selectedSegmentIdx >= 0;
  const playheadMatchesSelection = hasPlayhead && (!hasSelection || selectedSegmentIdx === playheadContainingIdx);
  if (session?.kind === "segment" && segmentStillExists) {
    if (playheadMatchesSelection) return { kind: "resumeSegment", idx: playheadContainingIdx };
    if (hasSelection && selectedSegmentIdx !== session.idx) return { kind: "resumeSegment", idx: selectedSegmentIdx };
    return { kind: "resumeSegment", idx: session.idx };
  }
  if (session?.kind === "global" || preferGlobalSpace) return { kind: "startGlobal" };
  if (playheadMatchesSelection) return { kind: "resumeSegment", idx: playheadContainingIdx };
  if (hasSelection) return { kind: "resumeSegment", idx: selectedSegmentIdx };
  return { kind: "startGlobal" };
}

export function resolveGlobalTogglePlay({ isPlaying, session }: { isPlaying: boolean; session: PlaybackSession | null }): SessionToggleDecision {
  if (isPlaying) return session?.kind === "segment" ? { kind: "exitSegmentToGlobal" } : { kind: "pauseKeepingSession" };
  return { kind: "startGlobal" };
}
