// The window of the timeline the main peaks canvas covers, and drawing its peaks column by column.
import { computeSegmentBandCanvasWindow, SEGMENT_BAND_CANVAS_BUFFER_VIEWPORTS, type CanvasWindow } from "./waveformSegmentBandCanvasScroll";

export const VIEWPORT_PEAKS_CANVAS_BUFFER_VIEWPORTS = SEGMENT_BAND_CANVAS_BUFFER_VIEWPORTS;

export type PeaksWindow = CanvasWindow;

export const computeWaveformViewportPeaksWindow = computeSegmentBandCanvasWindow;

export type DrawPeaksInput = {
  ctx: CanvasRenderingContext2D;
  peaks: Float32Array;
  durationSec: number;
  timelineWidthPx: number;
  windowLeftPx: number;
  windowWidthPx: number;
  heightPx: number;
  waveColor: string;
};

export function drawWaveformViewportPeaks({ ctx, peaks, durationSec, timelineWidthPx, windowLeftPx, windowWidthPx, heightPx, waveColor }: DrawPeaksInput): void {
  const w = Math.max(1, Math.floor(windowWidthPx));
  const h = Math.max(1, Math.floor(heightPx));
  ctx.clearRect(0, 0, w, h);
  if (!(durationSec > 0) || !(timelineWidthPx > 0) || peaks.length < 2) return;
  const columns = Math.max(1, Math.floor(peaks.length / 2));
  const mid = h / 2;
  const amplitude = Math.max(1, 0.46 * h);
  const clamp = (x: number) => Math.min(1, Math.max(-1, x));
  ctx.beginPath();
  for (let x = 0; x < w; x++) {
    const tx = Math.min(timelineWidthPx, Math.max(0, windowLeftPx + x));
    const column = Math.min(columns - 1, Math.max(0, Math.floor((tx / timelineWidthPx) * columns)));
    ctx.moveTo(x + 0.5, mid + clamp(peaks[2 * column]) * amplitude);
    ctx.lineTo(x + 0.5, mid + clamp(peaks[2 * column + 1]) * amplitude);
  }
  ctx.strokeStyle = waveColor;
  ctx.lineWidth = 1;
  ctx.stroke();
}
