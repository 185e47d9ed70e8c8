// The viewport resize transaction of the waveform pane: size notices of one task are folded into
// one microtask that re-lays the timeline for the new width in one step (a fit-all zoom refitted,
// the shells written), stretching the old picture until the new layout lands.
import { applyWaveformViewportStretch, clearWaveformViewportStretch, computeViewportStretchRatio } from "./waveformViewportStretch";
import { writeWaveformTierViewportWidthVar } from "./waveformViewport";

export const WIDTH_EPSILON_PX = 1;

export type ViewportResizeInput = {
  ready: boolean;
  deferred: boolean;
  tier: HTMLElement | null;
  stretchShell: HTMLElement | null;
  // A fit-all scale for the new width, or none.
  fitAllRefit: (viewportWidthPx: number) => number | null;
  applyFitAllRefit: (pxPerSec: number) => void;
  // The new viewport width lays the shells out for the current zoom.
  commitViewportWidth: (viewportWidthPx: number) => void;
  afterResize: () => void;
};

export function createWaveformViewportResizeTransaction(read: () => ViewportResizeInput, queue: (run: () => void) => void = queueMicrotask) {
  let previousWidthPx = 0;
  let queued = false;
  let forced = false;
  let holding = false;

  function run(force: boolean): "refit" | "relayout" | "unchanged" | "skipped" {
    const i = read();
    if (!i.tier || (i.deferred && !i.ready)) return "skipped";
    const width = i.tier.clientWidth;
    if (!(width > 0)) return "skipped";
    holding = true;
    let outcome: "refit" | "relayout" | "unchanged" = "unchanged";
    const stretch = () => {
      const ratio = computeViewportStretchRatio(previousWidthPx > 0 ? previousWidthPx : width, width);
      if (i.stretchShell && ratio !== null) applyWaveformViewportStretch(i.stretchShell, ratio);
      writeWaveformTierViewportWidthVar(i.tier!, width);
    };
    const refit = i.fitAllRefit(width);
    if (refit !== null) {
      stretch();
      i.applyFitAllRefit(refit);
      i.commitViewportWidth(width);
      previousWidthPx = width;
      outcome = "refit";
    } else if (force || !(previousWidthPx > 0) || Math.abs(previousWidthPx - width) > WIDTH_EPSILON_PX) {
      stretch();
      i.commitViewportWidth(width);
      previousWidthPx = width;
      outcome = "relayout";
    }
    holding = false;
    i.afterResize();
    return outcome;
  }

  return {
    // Folds every request of this task into one transaction, forced if any request was.
    schedule(force = false): void {
      forced ||= force;
      if (queued) return;
      queued = true;
      queue(() => {
        queued = false;
        const f = forced;
        forced = false;
        run(f);
      });
    },
    run,
    isHolding: () => holding,
    previousWidthPx: () => previousWidthPx,
    // The new layout landed: the stretched picture is no longer needed.
    clearStretch(): void {
      const el = read().stretchShell;
      if (el) clearWaveformViewportStretch(el);
    },
  };
}
