// Constants and pure rules of the tier scroll: clamping, wheel steps and when a scroll event counts
// as the user's (which makes playback follow back off).

export { WAVEFORM_SCROLL_SYNC_EPSILON_PX } from "../widget/widgetProgressCoverage";
export const USER_INTENT_FOLLOW_SUPPRESS_MS = 2500;
export const SCROLL_BURST_MS = 120;
export const WHEEL_LINE_PX = 32;
export const WHEEL_PAGE_PX = 320;
export const WHEEL_MAX_STEP_PX = 240;
export const PROGRAMMATIC_WRITE_MARK_MS = 80;
export const PLAYBACK_FOLLOW_WRITE_MARK_MS = 250;
export const DEFERRED_LAYOUT_COMMIT_MARK_MS = 120;

export function clampTimelineScrollLeftPx(scrollLeftPx: number, timelineWidthPx: number, viewportWidthPx: number): number {
  return Math.min(Math.max(0, Math.max(timelineWidthPx, 1) - Math.max(1, viewportWidthPx)), Math.max(0, scrollLeftPx));
}

// The horizontal step of one wheel event: the larger axis (horizontal on a tie), in pixels.
export function wheelDeltaPx(e: { deltaX: number; deltaY: number; deltaMode: number }): number {
  const raw = Math.abs(e.deltaY) > Math.abs(e.deltaX) ? e.deltaY : e.deltaX;
  const unit = e.deltaMode === 1 ? WHEEL_LINE_PX : e.deltaMode === 2 ? WHEEL_PAGE_PX : 1;
  return Math.round(Math.min(WHEEL_MAX_STEP_PX, Math.max(-WHEEL_MAX_STEP_PX, raw * unit)));
}

// Deadlines (page clock, ms) of the last writes the program made itself.
export type ProgrammaticWriteMarks = { programmaticUntil: number; playbackFollowUntil: number; deferredCommitUntil: number };

export const createProgrammaticWriteMarks = (): ProgrammaticWriteMarks => ({ programmaticUntil: 0, playbackFollowUntil: 0, deferredCommitUntil: 0 });

export function markProgrammaticWrite(marks: ProgrammaticWriteMarks, now: number, playbackFollow = false): void {
  marks.programmaticUntil = now + PROGRAMMATIC_WRITE_MARK_MS;
  if (playbackFollow) {
    marks.playbackFollowUntil = now + PLAYBACK_FOLLOW_WRITE_MARK_MS;
    marks.deferredCommitUntil = now + DEFERRED_LAYOUT_COMMIT_MARK_MS;
  }
}

// A scroll event suppresses playback follow unless it is (likely) the late echo of our own write.
export const scrollEventSuppressesFollow = (marks: ProgrammaticWriteMarks, now: number) => now >= marks.playbackFollowUntil && now >= marks.programmaticUntil;

// Where the view goes when the timeline or the viewport changes width: the centre time stays.
export function keepCentreScrollLeftPx(i: {
  scrollLeftPx: number;
  previousTimelineWidthPx: number;
  timelineWidthPx: number;
  previousViewportWidthPx: number;
  viewportWidthPx: number;
  durationSec: number;
}): number {
  const prevViewport = i.previousViewportWidthPx > 0 ? i.previousViewportWidthPx : i.viewportWidthPx;
  const centreSec = ((i.scrollLeftPx + prevViewport / 2) / Math.max(i.previousTimelineWidthPx, 1)) * i.durationSec;
  const x = (Math.min(Math.max(centreSec, 0), i.durationSec) / Math.max(i.durationSec, 0.001)) * Math.max(i.timelineWidthPx, 0);
  return clampTimelineScrollLeftPx(x - i.viewportWidthPx / 2, i.timelineWidthPx, i.viewportWidthPx);
}

export const WAVEFORM_PROGRAMMATIC_SCROLL_SUPPRESS_MS = 400;

// How long a viewport fit holds playback follow back after moving the view by delta pixels.
export const computeProgrammaticScrollSuppressMs = (scrollDeltaPx: number) =>
  Math.min(4000, Math.max(WAVEFORM_PROGRAMMATIC_SCROLL_SUPPRESS_MS, Math.abs(scrollDeltaPx) * 0.25 + WAVEFORM_PROGRAMMATIC_SCROLL_SUPPRESS_MS));
