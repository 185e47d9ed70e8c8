// When the transcript follows playback: which line to light up and when to scroll to it, and the
// diversion while the user's own selection lies ahead of the playing segment.
export const USER_SCROLL_SUPPRESS_MS = 1800;
export const PROGRAMMATIC_SCROLL_GUARD_MS = 120;
export const PLAYHEAD_FRAME_PRIORITY_TRANSCRIPT = 2;

export function shouldRevealTranscriptPlaybackFocus(i: {
  enabled: boolean;
  isPlaying: boolean;
  focusIdx: number;
  prevFocusIdx: number;
  userScrollSuppressUntilMs: number;
  nowMs: number;
  selectionDiverted: boolean;
}): boolean {
  if (!i.enabled || !i.isPlaying || i.focusIdx < 0) return false;
  // The first focus after playback starts is lit, not scrolled to.
  if (i.prevFocusIdx < 0 || i.focusIdx === i.prevFocusIdx) return false;
  if (i.nowMs < i.userScrollSuppressUntilMs) return false;
  return !i.selectionDiverted;
}

export function shouldClearPlaybackSelectionDivert(i: { isPlaying: boolean; selectionDiverted: boolean; primaryIdx: number; focusIdx: number }): boolean {
  if (!i.selectionDiverted) return false;
  return !i.isPlaying || (i.primaryIdx >= 0 && i.primaryIdx === i.focusIdx);
}

export const shouldMarkPlaybackSelectionDivert = (i: { isPlaying: boolean; selectedIdx: number; focusIdx: number }): boolean =>
  i.isPlaying && i.selectedIdx >= 0 && i.focusIdx >= 0 && i.selectedIdx !== i.focusIdx;

// Playback has passed the user's target when, seen from the anchor, it went beyond it.
export const playbackPassedDivertTarget = (anchorIdx: number, targetIdx: number, idx: number): boolean =>
  (anchorIdx < targetIdx && idx > targetIdx) || (anchorIdx > targetIdx && idx < targetIdx);
