import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import { answerCommands, SERVE_URL } from "../../test/invokeRoutes";
import {
  resetSelectionLatencyProfileForTests,
  SELECTION_LATENCY_PROFILE_KEY,
  selectionProfileAdd,
  selectionProfileBegin,
  selectionProfileFlush,
  selectionProfileIsActive,
  type SelectionProfileConsole,
  type SelectionProfileSpan,
} from "./selectionLatencyProfile";

vi.mock("../../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const profile = () => (window as unknown as { __kernoSelectionProfile: SelectionProfileConsole }).__kernoSelectionProfile;
let now = 0;

// One sample opened at 0 ms and closed at `totalMs`, with the given spans.
function sample(label: string, spans: [SelectionProfileSpan, number][], totalMs: number): string | null {
  now = 0;
  selectionProfileBegin(label);
  for (const [span, ms] of spans) selectionProfileAdd(span, ms);
  now = totalMs;
  return selectionProfileFlush();
}

beforeEach(() => {
  jsdom.reconfigure({ url: SERVE_URL });
  answerCommands(invokeMock, { ui_desktop_log: null });
  localStorage.clear();
  resetSelectionLatencyProfileForTests();
  vi.spyOn(performance, "now").mockImplementation(() => now);
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});
afterEach(() => {
  invokeMock.mockReset();
  vi.restoreAllMocks();
});

describe("the selection latency profiler", () => {
  test("off by default; the storage key or the page global switches it on and off", () => {
    selectionProfileBegin("list:1");
    expect(selectionProfileIsActive()).toBe(false);
    expect(profile().enabled()).toBe(false);
    localStorage.setItem(SELECTION_LATENCY_PROFILE_KEY, "1");
    resetSelectionLatencyProfileForTests();
    expect(profile().enabled()).toBe(true);
    profile().disable();
    expect(profile().enabled()).toBe(false);
    expect(localStorage.getItem(SELECTION_LATENCY_PROFILE_KEY)).toBeNull();
    profile().enable();
    expect(localStorage.getItem(SELECTION_LATENCY_PROFILE_KEY)).toBe("1");
    selectionProfileBegin("list:1");
    expect(selectionProfileIsActive()).toBe(true);
  });

  test.each([
    ["only non-zero spans, listCommit always, in the fixed order", [["seek", 0.5], ["flushSelectedIdx", 1.24], ["viewport", 2]], 9.96, "flushSelectedIdx=1.2ms listCommit=0.0ms viewport=2.0ms seek=0.5ms syncPathTotal=3.7ms total=10.0ms"],
    ["listChrome counts when it exceeds flushSelectedIdx", [["flushSelectedIdx", 1], ["listChrome", 3], ["resolvePlan", 0.5], ["focus", 0.25], ["listScroll", 4]], 20, "flushSelectedIdx=1.0ms listChrome=3.0ms resolvePlan=0.5ms listScroll=4.0ms listCommit=0.0ms focus=0.3ms syncPathTotal=4.8ms total=20.0ms"],
    ["listChrome below flushSelectedIdx does not", [["flushSelectedIdx", 2], ["listChrome", 1], ["bandPaint", 6], ["firstPaint", 16], ["listCommit", 0.4]], 33.3, "flushSelectedIdx=2.0ms firstPaint=16.0ms listChrome=1.0ms listCommit=0.4ms bandPaint=6.0ms syncPathTotal=2.0ms total=33.3ms"],
  ] as [string, [SelectionProfileSpan, number][], number, string][])("the line: %s", (_case, spans, total, rest) => {
    profile().enable();
    expect(sample("listKeyboard:4", spans, total)).toBe(`[selection-profile] #1 listKeyboard:4 ${rest}`);
  });

  test("each line goes to the console and the desktop log; the last 48 stay in memory", () => {
    profile().enable();
    for (let i = 1; i <= 50; i += 1) sample(`waveform:${i}`, [["flushSelectedIdx", 1]], 2);
    const recent = profile().recent();
    expect(recent).toHaveLength(48);
    expect(recent[0]).toBe("[selection-profile] #3 waveform:3 flushSelectedIdx=1.0ms listCommit=0.0ms syncPathTotal=1.0ms total=2.0ms");
    expect(recent[47]).toMatch(/^\[selection-profile\] #50 waveform:50 /);
    expect(console.info).toHaveBeenCalledWith(recent[47]);
    const logged = invokeMock.mock.calls.filter(([c]) => c === "ui_desktop_log").map(([, a]) => a);
    expect(logged).toHaveLength(50);
    expect(logged[49]).toMatchObject({ level: "INFO", message: recent[47] });
    vi.mocked(console.info).mockClear();
    expect(profile().print()).toEqual(recent);
    expect(console.info).toHaveBeenCalledTimes(48);
  });
});
