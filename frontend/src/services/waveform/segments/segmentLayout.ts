// Row heights of the waveform's segment lanes, derived from the transcript font size.
import { clampWhole, TRANSCRIPT_FONT_PX } from "../waveformPrefs";

const LANE_LINE_FACTOR = 1.55;
const LANE_ROW_MIN_PX = 64;
const LANE_ROW_CHROME_PX = 26;

export function computeSegmentLaneRowPx(fontPx: number): number {
  const f = clampWhole(fontPx, TRANSCRIPT_FONT_PX);
  return Math.max(LANE_ROW_MIN_PX, LANE_ROW_CHROME_PX + 2 * Math.ceil(f * LANE_LINE_FACTOR));
}

export function clampSegmentLaneRowPx(px: number): number {
  const lo = computeSegmentLaneRowPx(TRANSCRIPT_FONT_PX.min);
  const hi = computeSegmentLaneRowPx(TRANSCRIPT_FONT_PX.max);
  return Math.min(hi, Math.max(lo, Math.round(px)));
}

// The font whose lane row is nearest to the row height (the smaller font on a tie).
export function transcriptFontPxFromSegmentRowPx(rowPx: number): number {
  const target = clampSegmentLaneRowPx(rowPx);
  let best: number = TRANSCRIPT_FONT_PX.min;
  let bestDistance = Infinity;
  for (let f = TRANSCRIPT_FONT_PX.min; f <= TRANSCRIPT_FONT_PX.max; f++) {
    const d = Math.abs(computeSegmentLaneRowPx(f) - target);
    if (d < bestDistance) {
      best = f;
      bestDistance = d;
    }
  }
  return best;
}
