// The one playhead clock of the page: it follows the engine's display time while playing, never
// moves back on a late engine update, and holds a seek target until the engine has confirmed it.
import { SEEK_SETTLE_WINDOW_MS } from "./waveformSeekSettle";

export const VISUAL_SEEK_ZOMBIE_MS = 2000;
export const SEEK_DISPLAY_GROUNDING_MS = SEEK_SETTLE_WINDOW_MS;
export const SEEK_DISPLAY_GROUNDING_TOLERANCE_SEC = 0.03;
// The page's current time this far behind the visual time is a lagging state, not a move.
const PAUSED_FOLLOW_LAG_SEC = 0.02;

export function clampPlayheadTime(t: number, durationSec: number): number {
  const x = Number.isFinite(t) ? t : 0;
  return durationSec > 0 ? Math.min(durationSec, Math.max(0, x)) : Math.max(0, x);
}

export function resolveDisplayPlayheadTimeSec({ isReady, engineDisplaySec, visualSec }: { isReady: boolean; engineDisplaySec: number; visualSec: number }): number {
  return isReady ? visualSec : engineDisplaySec;
}

export type VisualPlayheadClockDeps = { now: () => number; scheduleFrame: (timeSec: number) => void };

export function createVisualPlayheadClock(deps: VisualPlayheadClockDeps) {
  let visual = 0;
  let seeking: { pinned: number; startedAt: number } | null = null;
  let grounding: { targetSec: number; untilMs: number } | null = null;

  // One media time; `playing` decides whether a backward sample is dropped.
  function apply(t: number, o: { playing: boolean; durationSec: number; schedule: boolean }): void {
    if (seeking) {
      if (deps.now() - seeking.startedAt > VISUAL_SEEK_ZOMBIE_MS) seeking = null;
      else {
        visual = seeking.pinned;
        if (o.schedule) deps.scheduleFrame(visual);
        return;
      }
    }
    const c = clampPlayheadTime(t, o.durationSec);
    if (grounding && deps.now() <= grounding.untilMs) {
      visual = Math.max(grounding.targetSec, c, visual);
      if (Math.abs(c - grounding.targetSec) <= SEEK_DISPLAY_GROUNDING_TOLERANCE_SEC) grounding = null;
    } else {
      grounding = null;
      visual = o.playing ? Math.max(visual, c) : c;
    }
    if (o.schedule) deps.scheduleFrame(visual);
  }

  return {
    apply,
    read: () => visual,
    isSeeking: () => seeking !== null,
    pin(t: number, durationSec: number): void {
      visual = clampPlayheadTime(t, durationSec);
      deps.scheduleFrame(visual);
    },
    beginVisualSeek(t: number, durationSec: number, o: { deferViewportFrame?: boolean } = {}): void {
      const pinned = clampPlayheadTime(t, durationSec);
      seeking = { pinned, startedAt: deps.now() };
      visual = pinned;
      if (!o.deferViewportFrame) deps.scheduleFrame(visual);
    },
    endVisualSeek(t: number, durationSec: number): void {
      seeking = null;
      visual = clampPlayheadTime(t, durationSec);
      grounding = { targetSec: visual, untilMs: deps.now() + SEEK_DISPLAY_GROUNDING_MS };
      deps.scheduleFrame(visual);
    },
    // While paused the page's current time leads, except when it lags a frozen pause.
    followPaused(o: { isReady: boolean; isPlaying: boolean; currentTimeSec: number; durationSec: number }): void {
      if (!o.isReady) {
        visual = 0;
        return;
      }
      if (o.isPlaying || seeking) return;
      if (o.currentTimeSec < visual - PAUSED_FOLLOW_LAG_SEC) return;
      visual = clampPlayheadTime(o.currentTimeSec, o.durationSec);
    },
    reset(t = 0): void {
      visual = t;
      seeking = null;
      grounding = null;
    },
  };
}

export type VisualPlayheadClock = ReturnType<typeof createVisualPlayheadClock>;
