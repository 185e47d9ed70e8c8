// Draws the time ruler of one window: minor and major ticks along the bottom edge and time labels
// at every stride-th major tick.
import { effectiveTimelinePxPerSec, paddedVisibleTimeWindow, timeToTimelinePx } from "../viewport/waveformProjection";
import { resolveCssColorExpression, readCssColorVar, parseHexRgb } from "./waveformThemeColors";
import { buildVisibleRulerTicks, computeEmbeddedRulerLabelStride } from "./waveformRulerTicks";

export const WAVEFORM_EMBEDDED_RULER_HEIGHT_PX = 22;
const TICK_MARGIN_PX = 8;
const LABEL_MARGIN_PX = 4;
const MAJOR_TICK_PX = 7;
const MINOR_TICK_PX = 3;
const RULER_FONT = '500 11px ui-sans-serif, system-ui, -apple-system, "Segoe UI", sans-serif';

export type WaveformRulerCanvasPalette = { minorTick: string; majorTick: string; label: string; labelActive: string };

export function defaultWaveformRulerCanvasPalette(): WaveformRulerCanvasPalette {
  const text = readCssColorVar("--notion-text", "#37352f");
  const [r, g, b] = parseHexRgb(text) ?? [55, 53, 47];
  const at = (pct: number) => {
    const fallback = `rgba(${r}, ${g}, ${b}, ${pct / 100})`;
    const value = resolveCssColorExpression(`color-mix(in srgb, var(--notion-text) ${pct}%, transparent)`, fallback);
    return value === "transparent" || value === "rgba(0, 0, 0, 0)" ? fallback : value;
  };
  return { minorTick: at(38), majorTick: at(62), label: at(72), labelActive: at(90) };
}

export type DrawRulerInput = {
  ctx: CanvasRenderingContext2D;
  scrollLeftPx: number;
  viewportWidthPx: number;
  timelineWidthPx: number;
  durationSec: number;
  formatMediaTime: (sec: number) => string;
  interactionActive: boolean;
  palette: WaveformRulerCanvasPalette;
  rulerHeightPx?: number;
};

export function drawWaveformTimeRuler(i: DrawRulerInput): void {
  const { ctx } = i;
  const w = Math.max(1, i.viewportWidthPx);
  const h = Math.max(1, i.rulerHeightPx ?? WAVEFORM_EMBEDDED_RULER_HEIGHT_PX);
  ctx.clearRect(0, 0, w, h);
  if (!(i.durationSec > 0) || !(i.timelineWidthPx > 0)) return;
  const win = paddedVisibleTimeWindow(i.scrollLeftPx, w, i.timelineWidthPx, i.durationSec);
  const pxPerSec = effectiveTimelinePxPerSec(i.timelineWidthPx, i.durationSec);
  const { ticks, majorStep } = buildVisibleRulerTicks({ durationSec: i.durationSec, tickPxPerSec: pxPerSec, visibleStart: win.startSec, visibleEnd: win.endSec });
  const stride = computeEmbeddedRulerLabelStride(true, majorStep, pxPerSec);
  const scroll = Math.max(0, i.scrollLeftPx);
  ctx.lineWidth = 1;
  ctx.font = RULER_FONT;
  ctx.textBaseline = "alphabetic";
  let visibleMajors = 0;
  for (const tick of ticks) {
    const x = timeToTimelinePx(tick.t, i.timelineWidthPx, i.durationSec) - scroll;
    if (x < -TICK_MARGIN_PX || x > w + TICK_MARGIN_PX) continue;
    const length = tick.major ? MAJOR_TICK_PX : MINOR_TICK_PX;
    ctx.strokeStyle = tick.major ? (i.interactionActive ? i.palette.labelActive : i.palette.majorTick) : i.palette.minorTick;
    ctx.beginPath();
    ctx.moveTo(x + 0.5, h - length);
    ctx.lineTo(x + 0.5, h);
    ctx.stroke();
    if (!tick.major || x < -LABEL_MARGIN_PX || x > w + LABEL_MARGIN_PX) continue;
    if (visibleMajors++ % stride !== 0) continue;
    ctx.fillStyle = i.palette.label;
    ctx.fillText(i.formatMediaTime(tick.t), x + 2, h - 1);
  }
}
