// Tick steps of the time ruler: a major step of at least 120 px from a list of round steps, split
// into minor steps of at least 28 px.

const NICE_MAJOR_STEPS_SEC = [0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600];
const SUBDIVISIONS = [10, 5, 4, 2, 1];
const MAJOR_MIN_PX = 120;
const MINOR_MIN_PX = 28;

export type RulerTick = { t: number; major: boolean };

export function pickRulerTickSteps(pxPerSec: number): { majorStep: number; minorStep: number } {
  const s = Math.max(pxPerSec, 1e-6);
  const major = NICE_MAJOR_STEPS_SEC.find((step) => step * s >= MAJOR_MIN_PX) ?? 600;
  const sub = SUBDIVISIONS.find((d) => (major / d) * s >= MINOR_MIN_PX) ?? 1;
  return { majorStep: major, minorStep: major / sub };
}

export function buildVisibleRulerTicks(i: { durationSec: number; tickPxPerSec: number; visibleStart: number; visibleEnd: number }): { ticks: RulerTick[]; majorStep: number } {
  const { majorStep, minorStep } = pickRulerTickSteps(i.tickPxPerSec);
  const from = Math.max(0, i.visibleStart - 2 * minorStep);
  const to = Math.min(Math.max(i.durationSec, 0), i.visibleEnd + 2 * minorStep);
  const t0 = Math.max(0, Math.floor(from / minorStep) * minorStep);
  const ticks: RulerTick[] = [];
  for (let k = 0; ; k++) {
    const t = t0 + k * minorStep;
    if (t > to + 1e-9) break;
    const value = Math.round(t * 1e6) / 1e6;
    if (value > to) break;
    ticks.push({ t: value, major: Math.abs(value / majorStep - Math.round(value / majorStep)) < 1e-6 });
  }
  return { ticks, majorStep };
}

export function computeEmbeddedRulerLabelStride(embedded: boolean, majorStep: number, tickPxPerSec: number): number {
  if (!embedded) return 1;
  const m = majorStep * tickPxPerSec;
  return m < 88 ? 3 : m < 144 ? 2 : 1;
}
