import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { resetSelectionLatencyProfileForTests, SELECTION_LATENCY_PROFILE_KEY, selectionProfileConsole } from "../ui/selectionLatencyProfile";
import { createListKeyboardBurst, KEY_UP_REVEAL_DELAY_MS } from "./listKeyboardBurst";

// A burst over 20 segments with frames run by hand and timers faked.
function burst(o: { hidden?: number[]; busy?: boolean } = {}) {
  const frames: (() => void)[] = [];
  const calls: string[] = [];
  const b = createListKeyboardBurst({
    isBusy: () => Boolean(o.busy),
    segmentCount: () => 20,
    isDisplayed: (idx) => !(o.hidden ?? []).includes(idx),
    selectStep: (idx) => calls.push(`select ${idx}`),
    focusSegment: (idx) => calls.push(`focus ${idx}`),
    finalizeViewport: (idx) => calls.push(`reveal+seek ${idx}`),
    requestFrame: (run) => frames.push(run),
    cancelFrame: (id) => void frames.splice(id - 1, 1, () => undefined),
  });
  const frame = () => frames.splice(0).forEach((run) => run());
  return { b, calls, frame };
}

describe("a held ↑/↓", () => {
  test("ten steps, one per frame, select ten segments in turn; the reveal and seek run once, 64 ms after key-up", () => {
    vi.useFakeTimers();
    const { b, calls, frame } = burst();
    for (let i = 1; i <= 10; i++) {
      b.scheduleAdvanceToSegment((b.target() ?? 0) + 1);
      frame();
    }
    expect(calls).toEqual(Array.from({ length: 10 }, (_, i) => `select ${i + 1}`));
    b.endBurst();
    expect(calls.slice(10)).toEqual(["focus 10"]);
    vi.advanceTimersByTime(KEY_UP_REVEAL_DELAY_MS - 1);
    expect(calls).not.toContain("reveal+seek 10");
    vi.advanceTimersByTime(1);
    expect(calls.filter((c) => c.startsWith("reveal"))).toEqual(["reveal+seek 10"]);
    vi.useRealTimers();
  });

  test("steps faster than frames: the first is applied at once, the frame applies only the latest", () => {
    const { b, calls, frame } = burst();
    b.scheduleAdvanceToSegment(1);
    b.scheduleAdvanceToSegment(2);
    b.scheduleAdvanceToSegment(3);
    expect(calls).toEqual(["select 1"]);
    frame();
    expect(calls).toEqual(["select 1", "select 3"]);
  });

  test("a key-up inside a frame applies the frame's step first", () => {
    const { b, calls } = burst();
    b.scheduleAdvanceToSegment(4);
    b.scheduleAdvanceToSegment(5);
    b.endBurst();
    expect(calls).toEqual(["select 4", "select 5", "focus 5"]);
  });

  test.each([
    ["a segment the filter hides", { hidden: [3] }],
    ["a busy workspace", { busy: true }],
  ])("no reveal for %s", (_name, o) => {
    vi.useFakeTimers();
    const { b, calls } = burst(o);
    b.scheduleAdvanceToSegment(3);
    b.endBurst();
    vi.advanceTimersByTime(KEY_UP_REVEAL_DELAY_MS * 2);
    expect(calls.some((c) => c.startsWith("reveal"))).toBe(false);
    vi.useRealTimers();
  });

  test("a new burst before the reveal replaces it; a key-up without a burst does nothing", () => {
    vi.useFakeTimers();
    const { b, calls, frame } = burst();
    b.scheduleAdvanceToSegment(2);
    frame();
    b.endBurst();
    b.scheduleAdvanceToSegment(3);
    frame();
    b.endBurst();
    b.endBurst();
    vi.advanceTimersByTime(KEY_UP_REVEAL_DELAY_MS);
    expect(calls.filter((c) => c.startsWith("reveal"))).toEqual(["reveal+seek 3"]);
    vi.useRealTimers();
  });
});

describe("the selection profiler during a burst", () => {
  const paints: (() => void)[] = [];
  const paint = () => paints.splice(0).forEach((run) => run());
  beforeEach(() => {
    localStorage.setItem(SELECTION_LATENCY_PROFILE_KEY, "1");
    resetSelectionLatencyProfileForTests();
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    vi.stubGlobal("requestAnimationFrame", (run: () => void) => paints.push(run));
  });
  afterEach(() => {
    paints.length = 0;
    localStorage.clear();
    resetSelectionLatencyProfileForTests();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });
  const labels = () => selectionProfileConsole.recent().map((line) => line.split(" ").slice(0, 3).join(" "));

  test("a single ↓: the key-up commit writes the step's one line, with its commit", () => {
    const { b } = burst();
    b.scheduleAdvanceToSegment(3);
    b.endBurst();
    paint();
    paint();
    expect(labels()).toEqual(["[selection-profile] #1 listKeyboard:3"]);
    expect(selectionProfileConsole.recent()[0]).toMatch(/ listCommit=\d+\.\dms .*syncPathTotal=\d+\.\dms total=\d+\.\dms$/);
  });

  test("a single ↓ held past its paint: the step's line is written once, the key-up adds none", () => {
    const { b, frame } = burst();
    b.scheduleAdvanceToSegment(3);
    frame();
    paint();
    paint();
    b.endBurst();
    expect(labels()).toEqual(["[selection-profile] #1 listKeyboard:3"]);
  });

  test("a held ↓: every step painted writes its line, the last one closed by the key-up", () => {
    const { b, frame } = burst();
    for (let i = 1; i <= 3; i++) {
      b.scheduleAdvanceToSegment((b.target() ?? 0) + 1);
      frame();
      if (i < 3) [paint, paint].forEach((run) => run());
    }
    b.endBurst();
    expect(labels()).toEqual([1, 2, 3].map((i) => `[selection-profile] #${i} listKeyboard:${i}`));
    expect(selectionProfileConsole.recent()[2]).toContain(" listCommit=");
  });
});
