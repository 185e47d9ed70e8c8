import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../ipc/core";
import { armFileViewRestore, captureFileViewStateNow, clearFileViewRestore, readFileViewState } from "../services/editor/fileViewState";
import { segmentFixture } from "../test/fixtures";
import { answerCommands, SERVE_URL } from "../test/invokeRoutes";
import { captureFileViewState, useFileViewStateCapture, type FileViewStateCaptureInput } from "./useFileViewStateCapture";

vi.mock("../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const segments = [segmentFixture("a", 0, 2), segmentFixture("b", 2, 4, { idx: 1 })];
const input = (over: Partial<FileViewStateCaptureInput> = {}): FileViewStateCaptureInput => ({
  fileId: "f1",
  segments,
  selectedIdx: 1,
  tier: null,
  layoutPxPerSec: 120,
  readDisplaySec: () => 0,
  readDecisionSec: () => 0,
  readStateSec: () => 0,
  ...over,
});

beforeEach(() => {
  window.localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => {
  invokeMock.mockReset();
  clearFileViewRestore();
  vi.useRealTimers();
});

describe("file view state capture", () => {
  test("paused at 0 on the display clock, the playhead falls back to the decision, then the published time", () => {
    expect(captureFileViewState(input({ readDecisionSec: () => 3, readStateSec: () => 5 }))).toEqual({ playheadSec: 3, selectedSegmentUid: "b", tierScrollLeftPx: 0, layoutPxPerSec: 120 });
    expect(captureFileViewState(input({ readStateSec: () => 5 }))?.playheadSec).toBe(5);
    expect(captureFileViewState(input({ readDisplaySec: () => 7, readStateSec: () => 5 }))?.playheadSec).toBe(7);
    expect(captureFileViewState(input({ fileId: null }))).toBeNull();
  });

  test("registered for leaving the file, and saved every 4 s unless a restore of the file is pending", () => {
    const { unmount } = renderHook(() => useFileViewStateCapture(input({ readDisplaySec: () => 9 })));
    expect(captureFileViewStateNow()?.playheadSec).toBe(9);
    armFileViewRestore("f1", { playheadSec: 1, selectedSegmentUid: "a", tierScrollLeftPx: 0, layoutPxPerSec: 56, updatedAtMs: 1 });
    act(() => void vi.advanceTimersByTime(4000));
    expect(readFileViewState("f1")).toBeNull();
    clearFileViewRestore();
    act(() => void vi.advanceTimersByTime(4000));
    expect(readFileViewState("f1")).toMatchObject({ playheadSec: 9, selectedSegmentUid: "b", layoutPxPerSec: 120 });
    unmount();
    expect(captureFileViewStateNow()).toBeNull();
  });

  test("the periodic save writes and logs only when the view state changed", () => {
    jsdom.reconfigure({ url: SERVE_URL });
    answerCommands(invokeMock, { ui_desktop_log: null });
    const fvsrLines = () => invokeMock.mock.calls.filter(([c]) => c === "ui_desktop_log").map(([, a]) => String(a?.message)).filter((m) => m.startsWith("[fvsr]"));
    let playhead = 9;
    const { unmount } = renderHook(() => useFileViewStateCapture(input({ readDisplaySec: () => playhead })));
    act(() => void vi.advanceTimersByTime(4000));
    expect(fvsrLines()).toEqual([
      "[fvsr] capture file=f1 playhead=9.00 disp=9.00 decision=0.00 auth=0.00 state=0.00 scroll=0 px/s=120",
      "[fvsr] write file=f1 playhead=9.00 scroll=0.00 px/s=120.00 uid=b",
    ]);
    act(() => void vi.advanceTimersByTime(5 * 4000));
    expect(fvsrLines()).toHaveLength(2);
    playhead = 12.5;
    act(() => void vi.advanceTimersByTime(4000));
    expect(fvsrLines().slice(2)).toEqual([
      "[fvsr] capture file=f1 playhead=12.50 disp=12.50 decision=0.00 auth=0.00 state=0.00 scroll=0 px/s=120",
      "[fvsr] write file=f1 playhead=12.50 scroll=0.00 px/s=120.00 uid=b",
    ]);
    expect(readFileViewState("f1")?.playheadSec).toBe(12.5);
    unmount();
  });
});
