import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { armFileViewRestore, captureFileViewStateNow, clearFileViewRestore, readFileViewState } from "../services/fileViewState";
import { segmentFixture } from "../test/fixtures";
import { captureFileViewState, useFileViewStateCapture, type FileViewStateCaptureInput } from "./useFileViewStateCapture";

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
});
