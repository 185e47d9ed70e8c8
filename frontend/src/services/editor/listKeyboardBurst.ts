// Holding ↑ or ↓ outside the transcript text is one burst: each step only moves the selection and
// scrolls the transcript to it, steps that arrive faster than frames collapse into the frame's last
// one, and the costly part (the waveform reveal and the seek) runs once, 64 ms after the key is up.
import { selectionProfileFlush, selectionProfileSample, selectionProfileTime } from "../ui/selectionLatencyProfile";

export const KEY_UP_REVEAL_DELAY_MS = 64;

type Handle = ReturnType<typeof setTimeout>;

export type ListKeyboardBurstDeps = {
  isBusy: () => boolean;
  segmentCount: () => number;
  // Whether the segment shows under the list filter.
  isDisplayed: (idx: number) => boolean;
  // One step: the selection moves and the transcript scrolls to it; the focus stays where it is.
  selectStep: (idx: number) => void;
  // After the burst: the transcript takes the focus on the segment.
  focusSegment: (idx: number) => void;
  // The waveform shows the segment and the playhead moves to it.
  finalizeViewport: (idx: number) => void;
  requestFrame?: (run: () => void) => number;
  cancelFrame?: (id: number) => void;
  setTimer?: (run: () => void, ms: number) => Handle;
  clearTimer?: (handle: Handle) => void;
};

export type ListKeyboardBurst = {
  // Where the next step starts from: the burst's latest target, or null outside a burst.
  target: () => number | null;
  scheduleAdvanceToSegment: (target: number) => void;
  // A key-up of ↑ or ↓: ends the burst and queues the reveal of where it stopped.
  endBurst: () => void;
  cancelPendingReveal: () => void;
};

export function createListKeyboardBurst(deps: ListKeyboardBurstDeps): ListKeyboardBurst {
  const requestFrame = deps.requestFrame ?? ((run: () => void) => requestAnimationFrame(run));
  const cancelFrame = deps.cancelFrame ?? ((id: number) => cancelAnimationFrame(id));
  const setTimer = deps.setTimer ?? ((run: () => void, ms: number) => setTimeout(run, ms));
  const clearTimer = deps.clearTimer ?? ((h: Handle) => clearTimeout(h));
  let pending: number | null = null;
  let appliedInFrame: number | null = null;
  let lastTarget: number | null = null;
  let frame: number | null = null;
  let reveal: Handle | null = null;

  // Each step is a selection of its own for the profiler; the key-up commit closes the last one.
  const selectStep = (idx: number) => selectionProfileSample(`listKeyboard:${idx}`, "flushSelectedIdx", () => deps.selectStep(idx));
  const runFrame = () => {
    frame = null;
    if (pending !== null && pending !== appliedInFrame) selectStep(pending);
    appliedInFrame = null;
  };
  const cancelPendingReveal = () => {
    if (reveal !== null) clearTimer(reveal);
    reveal = null;
  };
  const inList = (idx: number) => idx >= 0 && idx < deps.segmentCount();

  const commit = (idx: number) => {
    if (deps.isBusy() || !inList(idx)) return;
    cancelPendingReveal();
    if (!deps.isDisplayed(idx)) return;
    reveal = setTimer(() => {
      reveal = null;
      if (inList(idx)) deps.finalizeViewport(idx);
    }, KEY_UP_REVEAL_DELAY_MS);
  };

  return {
    target: () => pending ?? lastTarget,
    scheduleAdvanceToSegment: (target) => {
      pending = target;
      lastTarget = target;
      cancelPendingReveal();
      if (frame !== null) return;
      selectStep(target);
      appliedInFrame = target;
      frame = requestFrame(runFrame);
    },
    endBurst: () => {
      if (frame !== null) {
        cancelFrame(frame);
        runFrame();
      }
      const idx = pending ?? lastTarget;
      pending = null;
      lastTarget = null;
      if (idx === null || !inList(idx)) return;
      selectionProfileTime("listCommit", () => commit(idx));
      selectionProfileFlush();
      deps.focusSegment(idx);
    },
    cancelPendingReveal,
  };
}
