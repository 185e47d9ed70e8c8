// Reading the tier scroll element's position and width: DOM first, then the live cells, then the
// committed layout; inside a viewport frame, the frame's snapshot.
import { logRuntimeParity } from "../../log/desktopLog";
import { readPlaybackFractionalPx, readTierViewportMetricsDuringScrollFrame, isTierScrollFrameActive } from "./tierScrollFrameCoordinator";

export type TierScrollLayoutMetrics = { scrollLeftPx: number; clientWidthPx: number };
export type TierScrollLiveRefs = { scrollLeftRef: { current: number }; clientWidthRef: { current: number } };
export type TierViewportMetrics = { scrollLeftPx: number; viewportWidthPx: number };
export type TierViewportFrameMetrics = TierViewportMetrics & { fraction: number; effectiveScrollLeftPx: number };

export const WAVEFORM_TIER_VIEWPORT_WIDTH_VAR = "--waveform-tier-viewport-width";

const finite = (x: number | undefined | null): x is number => typeof x === "number" && Number.isFinite(x);

export function resolveTierScrollLeftPx(el: HTMLElement | null, live: TierScrollLiveRefs | null, layout: TierScrollLayoutMetrics | null): number {
  if (el && finite(el.scrollLeft)) return el.scrollLeft;
  if (live && finite(live.scrollLeftRef.current)) return live.scrollLeftRef.current;
  return layout && finite(layout.scrollLeftPx) ? layout.scrollLeftPx : 0;
}

export function resolveTierViewportMetrics(el: HTMLElement | null, live: TierScrollLiveRefs | null, layout: TierScrollLayoutMetrics | null): TierViewportMetrics {
  const widths = [live?.clientWidthRef.current, el?.clientWidth, layout?.clientWidthPx].filter(finite);
  return { scrollLeftPx: resolveTierScrollLeftPx(el, live, layout), viewportWidthPx: Math.max(1, ...widths) };
}

let warnedMissingSnapshot = false;

export function resolveTierViewportMetricsDuringScrollFrame(
  el: HTMLElement | null,
  live: TierScrollLiveRefs | null,
  layout: TierScrollLayoutMetrics | null,
): TierViewportFrameMetrics {
  let base: TierViewportMetrics | null = readTierViewportMetricsDuringScrollFrame();
  if (!base) {
    if (isTierScrollFrameActive() && !warnedMissingSnapshot) {
      warnedMissingSnapshot = true;
      void logRuntimeParity("waveform", "scroll-frame subscriber read metrics without snapshot; falling back to DOM", "WARN");
    }
    base = resolveTierViewportMetrics(el, live, layout);
  }
  const fraction = readPlaybackFractionalPx();
  return { ...base, fraction, effectiveScrollLeftPx: base.scrollLeftPx + fraction };
}

export function writeWaveformTierViewportWidthVar(el: HTMLElement, widthPx: number): void {
  if (widthPx > 0) el.style.setProperty(WAVEFORM_TIER_VIEWPORT_WIDTH_VAR, `${widthPx}px`);
}

// While the waveform height is dragged, the painted picture is stretched to the pane height.
export function resolveWaveformVerticalScalePreview(paneHeightPx: number, paintedHeightPx: number): { scale: number; active: boolean } {
  const scale = Math.max(1, paneHeightPx) / Math.max(1, paintedHeightPx);
  return { scale, active: Math.abs(scale - 1) > 0.001 };
}
