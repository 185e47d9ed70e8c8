// The minimap: its bars drawn from overview peaks, the viewport rectangle over it and the time
// under a pointer.
import { readWaveformPalette } from "./waveformThemeColors";

export const MINIMAP_VIEWPORT_MIN_PX = 12;

export function drawWaveformMinimap(ctx: CanvasRenderingContext2D, peaks: Float32Array, widthPx: number, heightPx: number): void {
  const w = Math.max(1, Math.floor(widthPx));
  const h = Math.max(1, Math.floor(heightPx));
  ctx.clearRect(0, 0, w, h);
  ctx.fillStyle = readWaveformPalette().waveColor;
  const inset = Math.max(1, Math.round(0.22 * h));
  const drawn = Math.max(1, h - 2 * inset);
  const centre = h / 2;
  const columns = Math.floor(peaks.length / 2);
  if (columns === 0) return;
  const bar = (x0: number, x1: number, min: number, max: number) => {
    const left = Math.floor(x0);
    const half = Math.max(1, (Math.max(Math.abs(min), Math.abs(max)) * drawn) / 2);
    ctx.fillRect(left, centre - half, Math.max(1, Math.round(x1) - left), Math.max(1, 2 * half));
  };
  if (columns <= w) {
    for (let i = 0; i < columns; i++) bar((i * w) / columns, ((i + 1) * w) / columns, peaks[2 * i], peaks[2 * i + 1]);
    return;
  }
  for (let x = 0; x < w; x++) {
    let min = 0;
    let max = 0;
    const end = Math.floor(((x + 1) * columns) / w);
    for (let c = Math.floor((x * columns) / w); c < end; c++) {
      min = Math.min(min, peaks[2 * c]);
      max = Math.max(max, peaks[2 * c + 1]);
    }
    bar(x, x + 1, min, max);
  }
}

export function computeOverviewViewportRect(i: { scrollLeftPx: number; viewportWidthPx: number; timelineWidthPx: number; overviewWidthPx: number }): { leftPx: number; widthPx: number } {
  const t = Math.max(1, i.timelineWidthPx);
  const o = Math.max(1, i.overviewWidthPx);
  const leftPx = (Math.max(0, i.scrollLeftPx) / t) * o;
  const widthPx = Math.max(MINIMAP_VIEWPORT_MIN_PX, Math.min(o - leftPx, (Math.max(0, i.viewportWidthPx) / t) * o));
  return { leftPx, widthPx };
}

export function overviewClientXToTimeSec(clientX: number, rect: { left: number; width: number }, durationSec: number): number {
  if (!(durationSec > 0) || !(rect.width > 0)) return 0;
  return Math.min(1, Math.max(0, (clientX - rect.left) / rect.width)) * durationSec;
}
