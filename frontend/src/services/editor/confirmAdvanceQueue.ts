// The queue behind confirming a segment and moving on (Tab, Enter, Ctrl/Command+Enter in the text):
// the selection moves first, then the segment left behind is confirmed and saved, one step at a time.
export type ConfirmAdvanceStep = { finalize: boolean; firstProof: boolean };

export const CONFIRM_ADVANCE_MAX_PENDING = 8;

export type ConfirmAdvanceDeps = {
  // The editor's primary index, or the selected index without an editor.
  cursor: () => number;
  segmentCount: () => number;
  // The next segment visible under the list filter, or undefined.
  nextVisible: (from: number) => number | undefined;
  moveTo: (next: number) => void;
  waitFrames: () => Promise<void>;
  confirm: (step: ConfirmAdvanceStep, index: number) => Promise<unknown>;
  // Called after a drain in which at least one advance happened, with the last index moved to.
  afterAdvance?: (lastIndex: number) => void;
};

export type ConfirmAdvanceQueue = {
  enqueue: (step: ConfirmAdvanceStep) => boolean;
  pendingCount: () => number;
  isDraining: () => boolean;
};

const hasConfirmation = (step: ConfirmAdvanceStep) => step.finalize || step.firstProof;

export function createConfirmAdvanceQueue(deps: ConfirmAdvanceDeps): ConfirmAdvanceQueue {
  const pending: ConfirmAdvanceStep[] = [];
  let draining = false;

  const runConfirmation = async (step: ConfirmAdvanceStep, index: number) => {
    if (hasConfirmation(step)) await deps.confirm(step, index);
  };

  const drain = async (): Promise<void> => {
    draining = true;
    let cursor = deps.cursor();
    let lastAdvanced: number | null = null;
    try {
      while (pending.length > 0) {
        const step = pending.shift()!;
        if (cursor < 0 || cursor >= deps.segmentCount()) continue;
        const from = cursor;
        const next = deps.nextVisible(from);
        if (next === undefined) {
          await runConfirmation(step, from);
          continue;
        }
        deps.moveTo(next);
        cursor = next;
        lastAdvanced = next;
        await deps.waitFrames();
        await runConfirmation(step, from);
      }
    } finally {
      draining = false;
    }
    if (pending.length > 0) return drain();
    if (lastAdvanced !== null) deps.afterAdvance?.(lastAdvanced);
  };

  return {
    enqueue: (step) => {
      if (pending.length >= CONFIRM_ADVANCE_MAX_PENDING) return false;
      pending.push(step);
      if (!draining) void drain();
      return true;
    },
    pendingCount: () => pending.length,
    isDraining: () => draining,
  };
}
