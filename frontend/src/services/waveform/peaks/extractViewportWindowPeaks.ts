// Peaks for one visible window of the timeline at one column per CSS pixel, min/max-downsampled
// from a denser level or repeating columns of a sparser one.
import type { WaveformPeakData } from "./audiowaveformDat";

const PEAK_FULL_SCALE = 32767;

export type ViewportWindowInput = {
  data: WaveformPeakData;
  timelineWidthPx: number;
  windowLeftPx: number;
  windowWidthPx: number;
  scratch?: Float32Array;
};

export function extractViewportWindowPeaks({ data, timelineWidthPx, windowLeftPx, windowWidthPx, scratch }: ViewportWindowInput): Float32Array {
  const w = Math.max(1, Math.floor(windowWidthPx));
  const out = scratch && scratch.length >= 2 * w ? scratch : new Float32Array(2 * w);
  const t = Math.max(1, timelineWidthPx);
  const columns = Math.max(1, data.length);
  const left = Math.min(t, Math.max(0, windowLeftPx));
  const right = Math.max(left, Math.min(t, left + w));
  const first = Math.min(columns - 1, Math.max(0, Math.floor((left / t) * columns)));
  const end = Math.max(first + 1, Math.min(columns, Math.ceil((right / t) * columns)));
  const span = end - first;
  for (let x = 0; x < w; x++) {
    const a = first + Math.floor((x * span) / w);
    const b = Math.max(a + 1, first + Math.floor(((x + 1) * span) / w));
    let lo = Number.POSITIVE_INFINITY;
    let hi = Number.NEGATIVE_INFINITY;
    for (let i = a; i < Math.min(data.length, b); i++) {
      lo = Math.min(lo, data.minMax[2 * i] / PEAK_FULL_SCALE);
      hi = Math.max(hi, data.minMax[2 * i + 1] / PEAK_FULL_SCALE);
    }
    out[2 * x] = Number.isFinite(lo) ? lo : 0;
    out[2 * x + 1] = Number.isFinite(hi) ? hi : 0;
  }
  return out;
}
