// The waveform timeline scale in pixels per second: its constants, clamps per use, the timeline
// width of a recording and the quantisation that makes nearby scales one peak-loading target.

export const TIMELINE_PX_PER_SEC = 56;
export const PX_PER_SEC_MIN = 16;
export const PX_PER_SEC_FIT_MIN = 0.05;
export const PX_PER_SEC_MAX = 480;
export const PX_PER_SEC_FIT_SELECTION_MAX = 1200;
export const FIT_SELECTION_VIEWPORT_RATIO = 0.8;
export const PX_PER_SEC_PEAKS_QUANTUM = 8;
export const MAX_WAVEFORM_PEAK_COLUMNS = 40_960;
export const MAX_WAVEFORM_CANVAS_WIDTH_PX = 327_680;
export const MAX_LAYOUT_TIMELINE_WIDTH_PX = 1_048_576;
export const LONG_MEDIA_EDITING_DURATION_SEC = 1800;
export const LONG_MEDIA_TARGET_VISIBLE_SEC = 45;
export const LONG_MEDIA_TARGET_SEGMENT_WIDTH_PX = 80;
export const WAVEFORM_ZOOM_STEPS_EACH_WAY = 5;
export const FIT_ALL_FILL_GAP_MIN_PX = 4;
export const FIT_ALL_FILL_GAP_RATIO = 0.008;

export type WaveformZoomLayoutIntent = "fit-all" | "fit-selection" | "default" | "manual";
export type WaveformZoomSliderRange = { minPxPerSec: number; maxPxPerSec: number };

// Durations under half a second count as half a second in every width computation.
const widthDuration = (durationSec: number) => Math.max(Number.isFinite(durationSec) ? durationSec : 0, 0.5);

export function computeTimelineWidthPx(durationSec: number, pxPerSec: number, minWidthPx?: number): number {
  const width = Math.ceil(widthDuration(durationSec) * pxPerSec);
  return minWidthPx !== undefined && minWidthPx > 0 ? Math.max(width, minWidthPx) : width;
}

export const resolveMaxRenderablePxPerSec = (durationSec: number) => MAX_WAVEFORM_CANVAS_WIDTH_PX / widthDuration(durationSec);
export const resolveMaxPeaksTimelinePxPerSec = (durationSec: number) => MAX_WAVEFORM_PEAK_COLUMNS / widthDuration(durationSec);
export const resolveMaxLayoutPxPerSec = (durationSec: number) => MAX_LAYOUT_TIMELINE_WIDTH_PX / widthDuration(durationSec);

function clampInto(x: number, max: number): number {
  if (!Number.isFinite(x)) return TIMELINE_PX_PER_SEC;
  return Math.min(max, Math.max(PX_PER_SEC_FIT_MIN, x));
}

export const clampPxPerSec = (x: number) => clampInto(x, PX_PER_SEC_MAX);
export const clampPxPerSecForFitSelection = (x: number) => clampInto(x, PX_PER_SEC_FIT_SELECTION_MAX);

export function clampPxPerSecForLayout(pxPerSec: number, durationSec: number): number {
  return clampPxPerSecForFitSelection(Math.min(pxPerSec, resolveMaxLayoutPxPerSec(durationSec)));
}

export function clampPxPerSecForWidgetRender(pxPerSec: number, durationSec: number): number {
  return clampPxPerSecForFitSelection(
    Math.min(pxPerSec, resolveMaxRenderablePxPerSec(durationSec), resolveMaxPeaksTimelinePxPerSec(durationSec)),
  );
}

export function quantizePxPerSecForPeaksLoad(pxPerSec: number): number {
  if (!Number.isFinite(pxPerSec)) return TIMELINE_PX_PER_SEC;
  const c = clampPxPerSecForFitSelection(pxPerSec);
  const s = Math.floor(c / PX_PER_SEC_PEAKS_QUANTUM + 0.5) * PX_PER_SEC_PEAKS_QUANTUM;
  if (c < PX_PER_SEC_MIN) return s === 0 ? c : clampPxPerSecForFitSelection(s);
  return Math.min(PX_PER_SEC_FIT_SELECTION_MAX, Math.max(PX_PER_SEC_MIN, s));
}
