// The one mapping between media seconds and timeline pixels: every waveform layer places a time at
// (t / duration) × timeline width, never at t × the nominal zoom.

const MIN_DURATION_SEC = 0.001;
const dur = (durationSec: number) => (Number.isFinite(durationSec) ? Math.max(durationSec, MIN_DURATION_SEC) : MIN_DURATION_SEC);
const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));

export const effectiveTimelinePxPerSec = (timelineWidthPx: number, durationSec: number) =>
  Math.max(timelineWidthPx, 1) / dur(durationSec);

export function timeToTimelinePx(timeSec: number, timelineWidthPx: number, durationSec: number): number {
  const d = dur(durationSec);
  return (clamp(timeSec, 0, d) / d) * Math.max(timelineWidthPx, 0);
}

export function timelinePxToTime(timelinePx: number, timelineWidthPx: number, durationSec: number): number {
  return clamp(timelinePx / Math.max(timelineWidthPx, 1), 0, 1) * dur(durationSec);
}

export type TimeWindow = { startSec: number; endSec: number };

export function visibleTimeWindowFromScroll(
  scrollLeftPx: number,
  viewportWidthPx: number,
  timelineWidthPx: number,
  durationSec: number,
): TimeWindow {
  const d = dur(durationSec);
  const w = Math.max(timelineWidthPx, 1);
  return {
    startSec: (Math.max(0, scrollLeftPx) / w) * d,
    endSec: Math.min(d, ((scrollLeftPx + Math.max(1, viewportWidthPx)) / w) * d),
  };
}

export function paddedVisibleTimeWindow(
  scrollLeftPx: number,
  viewportWidthPx: number,
  timelineWidthPx: number,
  durationSec: number,
  multiplier = 1.5,
): TimeWindow {
  const d = dur(durationSec);
  const { startSec, endSec } = visibleTimeWindowFromScroll(scrollLeftPx, viewportWidthPx, timelineWidthPx, durationSec);
  const pad = multiplier * Math.max(endSec - startSec, MIN_DURATION_SEC);
  return { startSec: clamp(startSec - pad, 0, d), endSec: clamp(endSec + pad, 0, d) };
}

export function scrollPxCenterTimeInViewport(
  timeSec: number,
  timelineWidthPx: number,
  durationSec: number,
  viewportWidthPx: number,
): number {
  const max = Math.max(0, timelineWidthPx - Math.max(1, viewportWidthPx));
  return clamp(timeToTimelinePx(timeSec, timelineWidthPx, durationSec) - viewportWidthPx / 2, 0, max);
}

export function playheadTimelineLeftPct(timeSec: number, timelineWidthPx: number, durationSec: number): number {
  const px = timeToTimelinePx(timeSec, timelineWidthPx, durationSec);
  return clamp((px / Math.max(timelineWidthPx, 1)) * 100, -1, 101);
}

export function playheadViewportLeftPx(timeSec: number, scrollLeftPx: number, timelineWidthPx: number, durationSec: number): number {
  return timeToTimelinePx(timeSec, timelineWidthPx, durationSec) - Math.max(0, scrollLeftPx);
}
