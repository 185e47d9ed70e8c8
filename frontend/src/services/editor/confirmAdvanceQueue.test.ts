import { describe, expect, test, vi } from "vitest";
import { createConfirmAdvanceQueue, type ConfirmAdvanceDeps } from "./confirmAdvanceQueue";

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

function queueOver(count: number, over: Partial<ConfirmAdvanceDeps> = {}) {
  let cursor = 0;
  const moves: number[] = [];
  const confirms: [string, number][] = [];
  const gates: ReturnType<typeof deferred>[] = [];
  const deps: ConfirmAdvanceDeps = {
    cursor: () => cursor,
    segmentCount: () => count,
    nextVisible: (from) => (from + 1 < count ? from + 1 : undefined),
    moveTo: (next) => {
      cursor = next;
      moves.push(next);
    },
    waitFrames: async () => undefined,
    confirm: (step, index) => {
      confirms.push([step.finalize ? "finalize" : "firstProof", index]);
      const gate = deferred();
      gates.push(gate);
      return gate.promise;
    },
    ...over,
  };
  return { queue: createConfirmAdvanceQueue(deps), moves, confirms, gates };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("confirm-advance queue", () => {
  test("ten quick confirmations: one runs, eight wait, the tenth is dropped", async () => {
    const { queue, moves, confirms, gates } = queueOver(20);
    const accepted = Array.from({ length: 10 }, () => queue.enqueue({ finalize: false, firstProof: true }));
    expect(accepted).toEqual([true, true, true, true, true, true, true, true, true, false]);
    await flush();
    expect(confirms).toEqual([["firstProof", 0]]);
    expect(queue.pendingCount()).toBe(8);
    expect(moves).toEqual([1]);
    for (let i = 0; i < 9; i++) {
      gates[i]?.resolve();
      await flush();
    }
    expect(confirms.map(([, idx]) => idx)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8]);
    expect(moves).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);
    expect(queue.isDraining()).toBe(false);
  });

  test("on the last visible segment it confirms without moving; Tab confirms nothing", async () => {
    const afterAdvance = vi.fn();
    const { queue, moves, confirms, gates } = queueOver(2, { afterAdvance });
    queue.enqueue({ finalize: false, firstProof: false });
    await flush();
    expect(moves).toEqual([1]);
    expect(confirms).toEqual([]);
    queue.enqueue({ finalize: true, firstProof: false });
    await flush();
    expect(confirms).toEqual([["finalize", 1]]);
    gates[0].resolve();
    await flush();
    expect(moves).toEqual([1]);
    expect(afterAdvance).toHaveBeenCalledTimes(1);
    expect(afterAdvance).toHaveBeenCalledWith(1);
  });

  test("a cursor outside the list drops the step", async () => {
    const { queue, confirms } = queueOver(0);
    queue.enqueue({ finalize: true, firstProof: false });
    await flush();
    expect(confirms).toEqual([]);
  });
});

describe("settling before the page goes", () => {
  test("nothing queued: nothing to wait for", () => {
    expect(queueOver(3).queue.settle()).toBeNull();
  });

  test("the confirmations left run without waiting for frames, and the wait ends after the last one", async () => {
    const frames: (() => void)[] = [];
    const { queue, confirms, gates } = queueOver(5, { waitFrames: () => new Promise<void>((r) => frames.push(r)) });
    queue.enqueue({ finalize: true, firstProof: false });
    queue.enqueue({ finalize: false, firstProof: true });
    await flush();
    // A page that draws no frames: the first confirmation waits for one.
    expect(confirms).toEqual([]);
    let done = false;
    void queue.settle()!.then(() => (done = true));
    frames[0]();
    await flush();
    expect(confirms).toEqual([["finalize", 0]]);
    gates[0].resolve();
    await flush();
    // The second did not wait for a frame.
    expect(frames).toHaveLength(1);
    expect(confirms).toEqual([["finalize", 0], ["firstProof", 1]]);
    expect(done).toBe(false);
    gates[1].resolve();
    await flush();
    expect(done).toBe(true);
    expect(queue.settle()).toBeNull();
  });

  test("a confirmation that throws does not hold the others or the wait", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    let calls = 0;
    const { queue } = queueOver(5, { confirm: () => (calls++ === 0 ? Promise.reject(new Error("boom")) : Promise.resolve()) });
    queue.enqueue({ finalize: true, firstProof: false });
    queue.enqueue({ finalize: true, firstProof: false });
    await queue.settle();
    expect(calls).toBe(2);
    expect(error).toHaveBeenCalledOnce();
    error.mockRestore();
  });
});
