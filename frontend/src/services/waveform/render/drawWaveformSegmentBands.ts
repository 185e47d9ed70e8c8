// Paints the segment bands of one canvas window: full-height fills by selection and playback state,
// a hatch over frozen segments and 1 px separators drawn after all fills.
import type { SegmentDto } from "../../../ipc/projectTypes";
import { paddedVisibleTimeWindow, timeToTimelinePx } from "../viewport/waveformProjection";
import { resolveWaveformSegmentFillState, segmentBandFillStyle, type BandSelection } from "./waveformSegmentBandCanvasColors";
import { readWaveformSegmentBandPalette, type WaveformSegmentBandPalette } from "./waveformThemeColors";

export const BAND_MIN_HEIGHT_PX = 20;
export const BAND_MIN_WIDTH_PX = 2;
const HATCH_STEP_PX = 8;
const HATCH_OPACITY = 0.35;
const WINDOWED_SEGMENT_COUNT = 200;

type IndexSet = ReadonlySet<number> | readonly number[];
const setOf = (s: IndexSet | undefined | null): ReadonlySet<number> | null => (s ? ("has" in s ? s : new Set(s)) : null);

export type BandSegment = Pick<SegmentDto, "start_sec" | "end_sec"> & Partial<Pick<SegmentDto, "frozen" | "low_confidence">>;

export type DrawSegmentBandsInput = BandSelection & {
  ctx: CanvasRenderingContext2D;
  segments: readonly BandSegment[];
  dominantIndices?: IndexSet;
  scrollLeftPx: number;
  viewportWidthPx: number;
  timelineWidthPx: number;
  durationSec: number;
  layoutHeightPx: number;
  playheadSec?: number;
  skipIndices?: IndexSet;
  listVisibleIndexSet?: ReadonlySet<number> | null;
  dirtyIndices?: readonly number[];
  palette?: WaveformSegmentBandPalette;
};

// Indices of segments (sorted by start) that may touch [fromSec, toSec].
export function segmentIndexRangeInWindow(segments: readonly BandSegment[], fromSec: number, toSec: number): [number, number] {
  let lo = 0;
  let hi = segments.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (segments[mid].end_sec < fromSec) lo = mid + 1;
    else hi = mid;
  }
  const first = lo;
  lo = 0;
  hi = segments.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (segments[mid].start_sec <= toSec) lo = mid + 1;
    else hi = mid;
  }
  return [first, lo - 1];
}

function hatch(ctx: CanvasRenderingContext2D, left: number, width: number, height: number, color: string): void {
  ctx.save();
  ctx.beginPath();
  ctx.rect(left, 0, width, height);
  ctx.clip();
  ctx.globalAlpha = HATCH_OPACITY;
  ctx.strokeStyle = color;
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (let x = left - height; x <= left + width + height; x += HATCH_STEP_PX) {
    ctx.moveTo(x, height);
    ctx.lineTo(x + height, 0);
  }
  ctx.stroke();
  ctx.restore();
}

export function drawWaveformSegmentBands(i: DrawSegmentBandsInput): void {
  const { ctx, segments } = i;
  const w = Math.max(1, Math.floor(i.viewportWidthPx));
  const h = Math.max(1, Math.floor(i.layoutHeightPx));
  const dirty = i.dirtyIndices && i.dirtyIndices.length > 0 ? i.dirtyIndices : null;
  if (!dirty) ctx.clearRect(0, 0, w, h);
  if (segments.length === 0 || !(i.durationSec > 0) || !(i.timelineWidthPx > 0)) return;
  const win = paddedVisibleTimeWindow(i.scrollLeftPx, w, i.timelineWidthPx, i.durationSec);
  const bandHeight = Math.max(BAND_MIN_HEIGHT_PX, h);
  const palette = i.palette ?? readWaveformSegmentBandPalette();
  const dominant = setOf(i.dominantIndices);
  const skip = setOf(i.skipIndices);
  const visible = i.listVisibleIndexSet ?? null;
  const playhead = i.playheadSec ?? Number.NaN;

  const geometry = (idx: number) => {
    const s = segments[idx];
    const lo = Math.min(s.start_sec, s.end_sec);
    const hi = Math.max(s.start_sec, s.end_sec);
    if (hi < win.startSec || lo > win.endSec) return null;
    const left = timeToTimelinePx(lo, i.timelineWidthPx, i.durationSec);
    const right = timeToTimelinePx(hi, i.timelineWidthPx, i.durationSec);
    const width = Math.max(BAND_MIN_WIDTH_PX, right - left);
    const x = left - i.scrollLeftPx;
    if (x + width < 0 || x > w) return null;
    return { x, width };
  };
  const paintedByCanvas = (idx: number) => !dominant?.has(idx) && !skip?.has(idx) && (!visible || visible.has(idx));

  let indices: number[];
  if (dirty) indices = [...dirty];
  else if (segments.length >= WINDOWED_SEGMENT_COUNT) {
    const [first, last] = segmentIndexRangeInWindow(segments, win.startSec, win.endSec);
    indices = [];
    for (let idx = first; idx <= last; idx++) indices.push(idx);
  } else indices = segments.map((_, idx) => idx);

  const painted: Array<{ idx: number; x: number; width: number }> = [];
  for (const idx of indices) {
    const g = geometry(idx);
    if (!g) continue;
    if (dirty) ctx.clearRect(g.x, 0, g.width, bandHeight);
    const s = segments[idx];
    if (dominant?.has(idx) || skip?.has(idx)) {
      if (s.frozen && dominant?.has(idx) && !skip?.has(idx)) hatch(ctx, g.x, g.width, bandHeight, palette.selectedBorder);
      continue;
    }
    if (visible && !visible.has(idx)) continue;
    ctx.fillStyle = segmentBandFillStyle(s, resolveWaveformSegmentFillState(idx, i), playhead, palette);
    ctx.fillRect(g.x, 0, g.width, bandHeight);
    if (s.frozen) hatch(ctx, g.x, g.width, bandHeight, palette.selectedBorder);
    painted.push({ idx, ...g });
  }
  ctx.fillStyle = palette.border;
  for (const band of painted) {
    ctx.fillRect(Math.round(band.x + band.width) - 1, 0, 1, bandHeight);
    if (band.idx > 0 && !paintedByCanvas(band.idx - 1)) ctx.fillRect(Math.round(band.x), 0, 1, bandHeight);
  }
}
