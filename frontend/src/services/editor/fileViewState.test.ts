import { afterEach, describe, expect, test, vi } from "vitest";
import {
  armFileViewRestore,
  clearFileViewRestore,
  FILE_VIEW_STATE_KEY_PREFIX,
  peekFileViewRestorePendingForFile,
  readFileViewState,
  resolveRestoreSeekSec,
  scheduleClearFileViewRestoreWhenSettled,
  shouldSuppressSegmentSelectSeekForFileViewRestore,
  writeFileViewState,
} from "./fileViewState";

afterEach(() => {
  window.localStorage.clear();
  clearFileViewRestore();
  vi.useRealTimers();
});

const valid = { playheadSec: 3, selectedSegmentUid: "u1", tierScrollLeftPx: 10, layoutPxPerSec: 56, updatedAtMs: 1 };

describe("restore seek target", () => {
  test.each([
    [58.5, null, 60, 0],
    [30, null, 60, 29],
    [0.4, null, 60, 0],
    [5, null, 0, 4],
    [0, 58.5, 60, 0],
    [0, 12.25, 60, 12.25],
    [0, 12.25, 0, 12.25],
    [0, -3, 60, 0],
  ])("playhead %s, segment start %s, duration %s seeks to %s", (playhead, segStart, duration, target) => {
    expect(resolveRestoreSeekSec(playhead, segStart, duration)).toBe(target);
  });
});

describe("stored view state", () => {
  test.each([
    [{ ...valid, layoutPxPerSec: 0 }],
    [{ ...valid, playheadSec: -1 }],
    [{ ...valid, selectedSegmentUid: "" }],
    [{ ...valid, updatedAtMs: undefined }],
    ["not an object"],
  ])("%j reads as absent", (record) => {
    window.localStorage.setItem(FILE_VIEW_STATE_KEY_PREFIX + "f", JSON.stringify(record));
    expect(readFileViewState("f")).toBeNull();
  });

  test("a zoom of 10,000 reads back as 480 and negative numbers are written as 0", () => {
    writeFileViewState("f", { playheadSec: -2, selectedSegmentUid: null, tierScrollLeftPx: -5, layoutPxPerSec: 10_000 });
    expect(readFileViewState("f")).toMatchObject({ playheadSec: 0, tierScrollLeftPx: 0, layoutPxPerSec: 480, selectedSegmentUid: null });
  });

  test("the pending restore is dropped a second after reveal and seek both applied", () => {
    vi.useFakeTimers();
    armFileViewRestore("f", valid);
    expect(shouldSuppressSegmentSelectSeekForFileViewRestore()).toBe(true);
    const pending = peekFileViewRestorePendingForFile("f")!;
    pending.seekApplied = true;
    scheduleClearFileViewRestoreWhenSettled("f");
    vi.advanceTimersByTime(2000);
    expect(peekFileViewRestorePendingForFile("f")).not.toBeNull();
    pending.scrollApplied = true;
    scheduleClearFileViewRestoreWhenSettled("f");
    vi.advanceTimersByTime(999);
    expect(peekFileViewRestorePendingForFile("f")).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(peekFileViewRestorePendingForFile("f")).toBeNull();
    expect(shouldSuppressSegmentSelectSeekForFileViewRestore()).toBe(false);
  });
});
