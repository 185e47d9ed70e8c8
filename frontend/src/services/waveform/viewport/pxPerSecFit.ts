// Fits of the timeline scale: the whole file in the viewport, one segment in the viewport, and the
// scroll that centres a segment.
import {
  clampPxPerSecForFitSelection,
  clampPxPerSecForLayout,
  computeTimelineWidthPx,
  FIT_ALL_FILL_GAP_MIN_PX,
  FIT_ALL_FILL_GAP_RATIO,
  FIT_SELECTION_VIEWPORT_RATIO,
  PX_PER_SEC_FIT_MIN,
  quantizePxPerSecForPeaksLoad,
} from "./pxPerSec";

export const ZOOM_EPS = 0.001;
export const VIEWPORT_FIT_HORIZONTAL_PADDING_PX = 24;
const FIT_SELECTION_MIN_TARGET_PX = 160;
const FIT_SPAN_MIN_SEC = 0.05;

// Slider tolerance around a minimum scale m.
export const sliderTolerance = (m: number) => Math.max(ZOOM_EPS, Math.min(8, 0.05 * m));

export function computeFitAllPxPerSec(viewportWidthPx: number, durationSec: number): number {
  const v = Math.max(1, viewportWidthPx);
  const s = Math.max(durationSec, 0.5);
  let hi = v / s;
  if (computeTimelineWidthPx(s, hi) <= v) return clampPxPerSecForFitSelection(hi);
  let lo = PX_PER_SEC_FIT_MIN;
  for (let i = 0; i < 48 && hi - lo > 1e-6; i++) {
    const mid = (lo + hi) / 2;
    if (computeTimelineWidthPx(s, mid) <= v) lo = mid;
    else hi = mid;
  }
  return clampPxPerSecForFitSelection(lo);
}

export const isTimelineFitInViewport = (viewportWidthPx: number, durationSec: number, pxPerSec: number) =>
  computeTimelineWidthPx(durationSec, pxPerSec) <= viewportWidthPx + 0.5;

export function isFitAllTimelineFilledInViewport(viewportWidthPx: number, durationSec: number, pxPerSec: number): boolean {
  if (!(viewportWidthPx > 0) || !(durationSec > 0) || !Number.isFinite(pxPerSec)) return false;
  const gap = viewportWidthPx - computeTimelineWidthPx(durationSec, pxPerSec);
  return gap >= -0.5 && gap <= Math.max(FIT_ALL_FILL_GAP_MIN_PX, FIT_ALL_FILL_GAP_RATIO * viewportWidthPx);
}

export const isPxPerSecNearFitAll = (pxPerSec: number, fitAll: number) =>
  Math.abs(pxPerSec - fitAll) <= Math.max(sliderTolerance(fitAll), 0.05 * fitAll);

export function computeFitSelectionPxPerSec(viewportWidthPx: number, startSec: number, endSec: number): number {
  const target = Math.max(FIT_SELECTION_MIN_TARGET_PX, FIT_SELECTION_VIEWPORT_RATIO * Math.max(1, viewportWidthPx));
  return clampPxPerSecForFitSelection(target / Math.max(endSec - startSec, FIT_SPAN_MIN_SEC));
}

export const resolveQuantizedFitSelectionPxPerSec = (viewportWidthPx: number, startSec: number, endSec: number) =>
  quantizePxPerSecForPeaksLoad(computeFitSelectionPxPerSec(viewportWidthPx, startSec, endSec));

export const resolveViewportFitLayoutPxPerSec = (pxPerSec: number, durationSec: number) =>
  clampPxPerSecForLayout(quantizePxPerSecForPeaksLoad(pxPerSec), durationSec);

export function resolveSelectionFitPxPerSec(viewportWidthPx: number, startSec: number, endSec: number, currentPxPerSec: number): number {
  const current = clampPxPerSecForFitSelection(currentPxPerSec);
  const room = Math.max(FIT_SELECTION_MIN_TARGET_PX, Math.max(1, viewportWidthPx) - VIEWPORT_FIT_HORIZONTAL_PADDING_PX);
  if (Math.max(endSec - startSec, FIT_SPAN_MIN_SEC) * current <= room) return current;
  return resolveQuantizedFitSelectionPxPerSec(viewportWidthPx, startSec, endSec);
}

export type ViewportFitScrollInput = {
  intent: { startSec: number; endSec: number };
  viewportWidthPx: number;
  timelineWidthPx: number;
  durationSec: number;
};

// The tier scroll that centres a segment in the viewport.
export function computeViewportFitScrollPx({ intent, viewportWidthPx, timelineWidthPx, durationSec }: ViewportFitScrollInput): number {
  const v = Math.max(1, viewportWidthPx);
  const t = Math.max(1, timelineWidthPx);
  const d = Math.max(durationSec, 0.001);
  const span = Math.max(intent.endSec - intent.startSec, FIT_SPAN_MIN_SEC);
  const left = (intent.startSec / d) * t - (v - (span / d) * t) / 2;
  return Math.min(Math.max(0, t - v), Math.max(0, left));
}

const positiveSpans = (spans: readonly number[]) => spans.filter((s) => Number.isFinite(s) && s > 0);

export function medianOf(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

export function packableSegmentSpansSignature(spans: readonly number[]): string {
  const usable = positiveSpans(spans);
  return usable.length === 0 ? "" : `${usable.length}:${medianOf(usable).toFixed(3)}`;
}

export const medianPositiveSpanSec = (spans: readonly number[]): number | null => {
  const usable = positiveSpans(spans);
  return usable.length === 0 ? null : medianOf(usable);
};

// After the viewport changed width: the fit-all scale when the view was (or is meant to be) the
// whole file and no longer fills the viewport, else none.
export function resolveFitAllPxPerSecAdjustment(
  viewportWidthPx: number,
  durationSec: number,
  currentPxPerSec: number,
  o: { staleFitAllOnViewportGrow?: boolean; layoutIntent?: string } = {},
): number | null {
  if (!(viewportWidthPx > 0) || !(durationSec > 0) || !Number.isFinite(currentPxPerSec)) return null;
  const fit = computeFitAllPxPerSec(viewportWidthPx, durationSec);
  const w = computeTimelineWidthPx(durationSec, currentPxPerSec);
  const gap = viewportWidthPx - w;
  const threshold = Math.max(FIT_ALL_FILL_GAP_MIN_PX, FIT_ALL_FILL_GAP_RATIO * viewportWidthPx);
  if (o.layoutIntent === "fit-all") return isFitAllTimelineFilledInViewport(viewportWidthPx, durationSec, currentPxPerSec) ? null : fit;
  if (o.staleFitAllOnViewportGrow && gap > threshold) {
    const before = computeFitAllPxPerSec(w, durationSec);
    if (Math.abs(currentPxPerSec - before) <= Math.max(sliderTolerance(before), 0.05 * before)) return fit;
  }
  const near = currentPxPerSec >= fit - sliderTolerance(fit) && Math.abs(currentPxPerSec - fit) <= Math.max(sliderTolerance(fit), 0.05 * fit);
  if (!near) return null;
  if (gap > threshold) return fit;
  if (!isTimelineFitInViewport(viewportWidthPx, durationSec, currentPxPerSec) && currentPxPerSec <= 1.02 * fit) return fit;
  return null;
}
