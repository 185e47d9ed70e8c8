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
  // Null when nothing is queued or being confirmed; otherwise the confirmations left run without
  // waiting for frames, and the promise settles once the last one did.
  settle: () => Promise<void> | null;
};

const hasConfirmation = (step: ConfirmAdvanceStep) => step.finalize || step.firstProof;

export function createConfirmAdvanceQueue(deps: ConfirmAdvanceDeps): ConfirmAdvanceQueue {
  const pending: ConfirmAdvanceStep[] = [];
  let draining = false;
  // Set by settle: whoever waits cannot wait for frames (a window about to close draws none).
  let hurry = false;
  let settled: { promise: Promise<void>; resolve: () => void } | null = null;

  // A confirmation that throws ends itself, not the queue: the steps after it still run.
  const runConfirmation = async (step: ConfirmAdvanceStep, index: number) => {
    if (hasConfirmation(step)) await deps.confirm(step, index).catch((error: unknown) => console.error("[confirmAdvance] confirmation failed", error));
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
        if (!hurry) await deps.waitFrames();
        await runConfirmation(step, from);
      }
    } finally {
      draining = false;
      if (pending.length === 0) {
        hurry = false;
        settled?.resolve();
        settled = null;
      }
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
    settle: () => {
      if (!draining && pending.length === 0) return null;
      hurry = true;
      if (!settled) {
        let resolve!: () => void;
        const promise = new Promise<void>((r) => (resolve = r));
        settled = { promise, resolve };
      }
      return settled.promise;
    },
  };
}
