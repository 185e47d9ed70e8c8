// Widths of the shells that carry the timeline, and the horizontal stretch that holds the old
// picture in place while a viewport resize re-lays the timeline out.
import { clearCspLayoutRules, setCspLayoutRules } from "../../../utils/cspElementLayout";

const OWNER = "waveform-shell";
const STRETCH_OWNER = "waveform-stretch";

function writeWidth(el: HTMLElement | null | undefined, widthPx: number): void {
  if (el && widthPx > 0) setCspLayoutRules(el, { width: `${widthPx}px` }, OWNER);
}

export const writeWaveformTimelineShellWidth = (el: HTMLElement | null, widthPx: number) => writeWidth(el, widthPx);
export const writeWaveformPeaksStageShellWidth = (el: HTMLElement | null, widthPx: number) => writeWidth(el, widthPx);
export const writeWaveformStickyShellWidth = (el: HTMLElement | null, widthPx: number) => writeWidth(el, widthPx);

export function writeWaveformShellLayout(i: {
  timelineShell?: HTMLElement | null;
  peaksStageShell?: HTMLElement | null;
  stickyShell?: HTMLElement | null;
  timelineWidthPx: number;
  viewportWidthPx: number;
}): void {
  if (!(i.timelineWidthPx > 0) || !(i.viewportWidthPx > 0)) return;
  writeWidth(i.timelineShell, i.timelineWidthPx);
  writeWidth(i.peaksStageShell, Math.max(i.timelineWidthPx, i.viewportWidthPx));
  writeWidth(i.stickyShell, i.viewportWidthPx);
}

export function computeViewportStretchRatio(previousWidthPx: number, nextWidthPx: number): number | null {
  if (!(previousWidthPx > 0) || !(nextWidthPx > 0) || Math.abs(nextWidthPx - previousWidthPx) <= 1) return null;
  return nextWidthPx / previousWidthPx;
}

export function clearWaveformViewportStretch(el: HTMLElement): void {
  clearCspLayoutRules(el, STRETCH_OWNER);
}

export function applyWaveformViewportStretch(el: HTMLElement, ratio: number): void {
  if (!Number.isFinite(ratio) || Math.abs(ratio - 1) <= 0.001) {
    clearWaveformViewportStretch(el);
    return;
  }
  setCspLayoutRules(el, { transformOrigin: "left top", transform: `scaleX(${ratio})` }, STRETCH_OWNER);
}
