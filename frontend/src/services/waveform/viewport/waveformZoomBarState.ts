// What the zoom bar shows: the active zoom mode and whether the scale sits at either end.
import { PX_PER_SEC_MAX, type WaveformZoomLayoutIntent, type WaveformZoomSliderRange } from "./pxPerSec";
import { computeFitAllPxPerSec, isFitAllTimelineFilledInViewport, ZOOM_EPS } from "./pxPerSecFit";
import { isPxPerSecBelowSliderMin } from "./waveformZoomSlider";

export type WaveformZoomBarMode = "fit-all" | "fit-selection" | "default" | null;

export const resolveWaveformZoomBarActiveMode = (intent: WaveformZoomLayoutIntent): WaveformZoomBarMode => (intent === "manual" ? null : intent);

export function computeWaveformZoomBarUiState(i: {
  pxPerSec: number;
  viewportWidthPx: number;
  durationSec: number;
  layoutIntent: WaveformZoomLayoutIntent;
  range: WaveformZoomSliderRange | null;
}) {
  const activeMode = resolveWaveformZoomBarActiveMode(i.layoutIntent);
  const measurable = i.viewportWidthPx > 0 && i.durationSec > 0;
  const min = i.range?.minPxPerSec ?? (measurable ? computeFitAllPxPerSec(i.viewportWidthPx, i.durationSec) : i.pxPerSec);
  const max = i.range?.maxPxPerSec ?? PX_PER_SEC_MAX;
  const atMinZoom = isPxPerSecBelowSliderMin(i.pxPerSec, min)
    ? false
    : Math.abs(i.pxPerSec - min) <= ZOOM_EPS || isFitAllTimelineFilledInViewport(i.viewportWidthPx, i.durationSec, i.pxPerSec);
  return {
    activeMode,
    atMinZoom,
    atMaxZoom: i.pxPerSec >= max - ZOOM_EPS,
    atFitAllZoom: activeMode === "fit-all",
    atFitSelectionZoom: activeMode === "fit-selection",
    atDefaultZoom: activeMode === "default",
  };
}
