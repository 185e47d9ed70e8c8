// The one duration and the one timeline width the waveform pane lays everything out with.
import { clampPxPerSecForLayout, computeTimelineWidthPx } from "./pxPerSec";

export type WaveformTimelineMetrics = { mediaDurationSec: number; timelineWidthPx: number };

const positive = (x: number | null | undefined): x is number => typeof x === "number" && Number.isFinite(x) && x > 0;

export function resolveMediaDurationSec(wsDurationSec: number | null | undefined, peaksStatusDurationSec: number | null | undefined): number {
  if (positive(wsDurationSec)) return wsDurationSec;
  return positive(peaksStatusDurationSec) ? peaksStatusDurationSec : 0;
}

export function resolveLayoutDurationSec(
  layoutDurationSecRef: { current: number } | null,
  layoutDurationSec: number | null | undefined,
  wsDurationSec: number | null | undefined,
  peaksStatusDurationSec: number | null | undefined,
  peakCacheDurationSec: number | null | undefined,
): number {
  if (layoutDurationSecRef && positive(layoutDurationSecRef.current)) return layoutDurationSecRef.current;
  if (positive(layoutDurationSec)) return layoutDurationSec;
  return resolveMediaDurationSec(wsDurationSec, positive(peaksStatusDurationSec) ? peaksStatusDurationSec : peakCacheDurationSec);
}

export function resolveWaveformTimelineMetrics(
  wsDurationSec: number | null | undefined,
  peaksStatusDurationSec: number | null | undefined,
  pxPerSec: number,
): WaveformTimelineMetrics {
  const mediaDurationSec = resolveMediaDurationSec(wsDurationSec, peaksStatusDurationSec);
  const layoutPxPerSec = mediaDurationSec > 0 ? clampPxPerSecForLayout(pxPerSec, mediaDurationSec) : pxPerSec;
  return { mediaDurationSec, timelineWidthPx: computeTimelineWidthPx(mediaDurationSec, layoutPxPerSec) };
}
