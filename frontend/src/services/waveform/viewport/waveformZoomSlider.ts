// The manual zoom range of a file, its default scale in the geometric middle (or the long-media
// rules) and the logarithmic zoom steps between the ends.
import {
  clampPxPerSecForLayout,
  LONG_MEDIA_EDITING_DURATION_SEC,
  LONG_MEDIA_TARGET_SEGMENT_WIDTH_PX,
  LONG_MEDIA_TARGET_VISIBLE_SEC,
  PX_PER_SEC_FIT_SELECTION_MAX,
  PX_PER_SEC_MAX,
  TIMELINE_PX_PER_SEC,
  WAVEFORM_ZOOM_STEPS_EACH_WAY,
  type WaveformZoomSliderRange,
} from "./pxPerSec";
import { computeFitAllPxPerSec, medianPositiveSpanSec, sliderTolerance, ZOOM_EPS } from "./pxPerSecFit";

const DEGENERATE_STEP_RATIO = 1.2544;

export type DefaultZoomOptions = { segmentSpansSec?: readonly number[] };

export function resolveWaveformZoomSliderRange(viewportWidthPx: number, durationSec: number): WaveformZoomSliderRange {
  const min = computeFitAllPxPerSec(viewportWidthPx, durationSec);
  let max = Math.max(PX_PER_SEC_MAX, min);
  if (max <= min) max = Math.min(PX_PER_SEC_FIT_SELECTION_MAX, 1.5 * min);
  if (durationSec >= 0.5) max = Math.max(min, Math.min(max, clampPxPerSecForLayout(max, durationSec)));
  return { minPxPerSec: min, maxPxPerSec: max };
}

export function clampPxPerSecInSliderRange(pxPerSec: number, range: WaveformZoomSliderRange): number {
  if (!Number.isFinite(pxPerSec)) return range.minPxPerSec;
  return Math.min(range.maxPxPerSec, Math.max(range.minPxPerSec, pxPerSec));
}

export function resolveDefaultEditingPxPerSec(viewportWidthPx: number, durationSec: number, options: DefaultZoomOptions = {}): number {
  if (!(viewportWidthPx > 0) || !(durationSec >= 0.5)) return TIMELINE_PX_PER_SEC;
  const range = resolveWaveformZoomSliderRange(viewportWidthPx, durationSec);
  let target: number;
  if (durationSec >= LONG_MEDIA_EDITING_DURATION_SEC) {
    const median = medianPositiveSpanSec(options.segmentSpansSec ?? []);
    target = median !== null ? LONG_MEDIA_TARGET_SEGMENT_WIDTH_PX / median : viewportWidthPx / LONG_MEDIA_TARGET_VISIBLE_SEC;
  } else {
    target = Math.sqrt(range.minPxPerSec * range.maxPxPerSec);
  }
  return clampPxPerSecInSliderRange(target, range);
}
export const resolveDefaultResetPxPerSec = resolveDefaultEditingPxPerSec;

export function isNearEditingDefaultForMedia(pxPerSec: number, viewportWidthPx: number, durationSec: number, options: DefaultZoomOptions = {}): boolean {
  const def = resolveDefaultEditingPxPerSec(viewportWidthPx, durationSec, options);
  return Math.abs(pxPerSec - def) <= Math.max(ZOOM_EPS, 0.01 * def);
}

export function resolveWaveformZoomStepRatio(range: WaveformZoomSliderRange): number {
  const { minPxPerSec: min, maxPxPerSec: max } = range;
  if (!(min > 0) || !(max > min * (1 + 1e-9))) return DEGENERATE_STEP_RATIO;
  return Math.pow(max / min, 1 / (2 * WAVEFORM_ZOOM_STEPS_EACH_WAY));
}

export const isPxPerSecBelowSliderMin = (pxPerSec: number, min: number) => pxPerSec < min - sliderTolerance(min);

function step(pxPerSec: number, range: WaveformZoomSliderRange, factor: number): number {
  if (isPxPerSecBelowSliderMin(pxPerSec, range.minPxPerSec)) return range.minPxPerSec;
  return clampPxPerSecInSliderRange(pxPerSec * factor, range);
}
export const computeZoomInPxPerSec = (pxPerSec: number, range: WaveformZoomSliderRange) => step(pxPerSec, range, resolveWaveformZoomStepRatio(range));
export const computeZoomOutPxPerSec = (pxPerSec: number, range: WaveformZoomSliderRange) => step(pxPerSec, range, 1 / resolveWaveformZoomStepRatio(range));
