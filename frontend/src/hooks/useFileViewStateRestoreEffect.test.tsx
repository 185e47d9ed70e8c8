import { renderHook } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { armFileViewRestore, clearFileViewRestore, peekFileViewRestorePendingForFile } from "../services/fileViewState";
import { readStoredWaveformPxPerSec } from "../utils/waveformPrefs";
import { shouldSkipMediaResetForFileViewRestore, useFileViewRestoreZoom } from "./useFileViewStateRestoreEffect";

afterEach(() => {
  clearFileViewRestore();
  window.localStorage.clear();
});

const saved = { playheadSec: 3, selectedSegmentUid: null, tierScrollLeftPx: 0, layoutPxPerSec: 120, updatedAtMs: 1 };

describe("restoring the saved zoom", () => {
  test("applies once per pending restore of the open file and stores the zoom", () => {
    armFileViewRestore("f", saved);
    const setZoom = vi.fn();
    const { rerender } = renderHook(({ address }) => useFileViewRestoreZoom("f", address, setZoom), { initialProps: { address: "/asset/a" } });
    rerender({ address: "/asset/b" });
    expect(setZoom.mock.calls).toEqual([[120]]);
    expect(readStoredWaveformPxPerSec()).toBe(120);
    expect(peekFileViewRestorePendingForFile("f")?.zoomApplied).toBe(true);
  });

  test("waits for a medium and ignores another file's restore", () => {
    armFileViewRestore("other", saved);
    const setZoom = vi.fn();
    renderHook(() => useFileViewRestoreZoom("f", "/asset/a", setZoom));
    armFileViewRestore("f", saved);
    renderHook(() => useFileViewRestoreZoom("f", null, setZoom));
    expect(setZoom).not.toHaveBeenCalled();
    expect(shouldSkipMediaResetForFileViewRestore(peekFileViewRestorePendingForFile("f"), "f")).toBe(true);
    expect(shouldSkipMediaResetForFileViewRestore(peekFileViewRestorePendingForFile("f"), "g")).toBe(false);
  });
});
