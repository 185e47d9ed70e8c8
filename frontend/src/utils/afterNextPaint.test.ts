import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { afterNextPaint, nextPaint } from "./afterNextPaint";

// Frames are drawn only when the test says so; a hidden page draws none.
let frames: FrameRequestCallback[] = [];
const drawFrame = () => {
  const due = frames;
  frames = [];
  for (const f of due) f(performance.now());
};

beforeEach(() => {
  vi.useFakeTimers();
  frames = [];
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((f) => frames.push(f));
  vi.spyOn(window, "cancelAnimationFrame").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("after the next paint", () => {
  test("runs in a task after the frame, once", () => {
    const run = vi.fn();
    afterNextPaint(run);
    vi.advanceTimersByTime(0);
    expect(run).not.toHaveBeenCalled();
    drawFrame();
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(0);
    expect(run).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1_000);
    expect(run).toHaveBeenCalledTimes(1);
  });

  test("a hidden page, which draws no frame, runs it after a short wait; a late frame does not run it again", () => {
    const run = vi.fn();
    afterNextPaint(run);
    vi.advanceTimersByTime(249);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledTimes(1);
    drawFrame();
    vi.advanceTimersByTime(1_000);
    expect(run).toHaveBeenCalledTimes(1);
  });

  test("cancelled, it never runs", () => {
    const run = vi.fn();
    afterNextPaint(run)();
    drawFrame();
    vi.advanceTimersByTime(1_000);
    expect(run).not.toHaveBeenCalled();
  });

  test("the promise form settles in a hidden page too", async () => {
    const settled = vi.fn();
    void nextPaint().then(settled);
    await vi.advanceTimersByTimeAsync(250);
    expect(settled).toHaveBeenCalledTimes(1);
  });
});
