import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { armFileViewRestore, clearFileViewRestore } from "../../services/editor/fileViewState";
import { WAVEFORM_PREF_KEYS } from "../../services/waveform/waveformPrefs";
import { useWaveformMediaZoomResetEffect, type MediaZoomResetInput } from "./useWaveformMediaZoomResetEffect";
import { DRAW_PX_PER_SEC_DEBOUNCE_MS, useWaveformZoom, ZOOM_PERSIST_DEBOUNCE_MS } from "./useWaveformZoom";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  clearFileViewRestore();
  window.localStorage.clear();
});

const stored = () => window.localStorage.getItem(WAVEFORM_PREF_KEYS.waveformPxPerSec);

describe("zoom state", () => {
  test("starts from the stored scale clamped and never writes the initial value", () => {
    window.localStorage.setItem(WAVEFORM_PREF_KEYS.waveformPxPerSec, "1000");
    const { result } = renderHook(() => useWaveformZoom());
    expect([result.current.layoutPxPerSec, result.current.drawPxPerSec, result.current.layoutIntent]).toEqual([480, 480, "manual"]);
    act(() => vi.advanceTimersByTime(1000));
    expect(stored()).toBe("1000");
  });

  test("slider steps move the layout at once and the draw track 140 ms after the last step; the scale is stored 180 ms later", () => {
    const { result } = renderHook(() => useWaveformZoom());
    act(() => result.current.setPxPerSecFromSlider(80));
    act(() => vi.advanceTimersByTime(DRAW_PX_PER_SEC_DEBOUNCE_MS - 10));
    act(() => result.current.setPxPerSecFromSlider(97.98765));
    expect([result.current.layoutPxPerSec, result.current.drawPxPerSec]).toEqual([97.98765, 56]);
    act(() => vi.advanceTimersByTime(DRAW_PX_PER_SEC_DEBOUNCE_MS));
    expect(result.current.drawPxPerSec).toBe(97.98765);
    act(() => vi.advanceTimersByTime(ZOOM_PERSIST_DEBOUNCE_MS));
    expect(stored()).toBe("97.988");
  });

  test("an immediate command cancels a pending draw update and sets its intent", () => {
    const { result } = renderHook(() => useWaveformZoom());
    act(() => result.current.setPxPerSecFromSlider(300));
    act(() => result.current.setFitPxPerSec(1000));
    act(() => vi.advanceTimersByTime(500));
    expect([result.current.layoutPxPerSec, result.current.drawPxPerSec, result.current.layoutIntent]).toEqual([1000, 1000, "fit-selection"]);
    act(() => result.current.setPxPerSec(1000));
    expect([result.current.layoutPxPerSec, result.current.layoutIntent]).toEqual([480, "manual"]);
    act(() => result.current.resetZoom());
    expect([result.current.layoutPxPerSec, result.current.layoutIntentRef.current]).toEqual([56, "default"]);
    act(() => result.current.enterFitAllLayout(Number.NaN));
    expect(result.current.layoutIntent).toBe("default");
  });

  test.each([
    ["a 60 s file lands on its default", 1200, 60, Math.sqrt(20 * 480), "default"],
    ["a 2 s file whose default is near fit-all", 1200, 2, Math.sqrt(600 * 900), "default"],
    ["a file whose default is its fit-all", 1200, 1, 1200, "fit-all"],
    ["no viewport", 0, 60, 56, "default"],
  ])("reset for media: %s", (_name, viewport, duration, px, intent) => {
    const { result } = renderHook(() => useWaveformZoom());
    act(() => result.current.resetZoomForMedia(viewport, duration));
    expect(result.current.layoutPxPerSec).toBeCloseTo(px, 6);
    expect(result.current.layoutIntent).toBe(intent);
  });
});

describe("the zoom reset of a new medium", () => {
  function setup(initial: Partial<MediaZoomResetInput>) {
    const resetZoomForMedia = vi.fn();
    const base: MediaZoomResetInput = {
      fileId: "f1",
      mediaUrl: "/a",
      mediaDurationSec: 60,
      segmentSpansSec: [],
      layoutIntent: "manual",
      currentPxPerSec: 56,
      viewportWidthPx: 1200,
      resetZoomForMedia,
      ...initial,
    };
    const hook = renderHook((p: MediaZoomResetInput) => useWaveformMediaZoomResetEffect(p), { initialProps: base });
    return { resetZoomForMedia, rerender: (patch: Partial<MediaZoomResetInput>) => hook.rerender({ ...base, ...patch }) };
  }

  test("the first medium keeps the stored zoom; a replacing one resets once its width and duration are known and stores the default", () => {
    const { resetZoomForMedia, rerender } = setup({});
    expect(resetZoomForMedia).not.toHaveBeenCalled();
    rerender({ fileId: "f2", mediaUrl: "/b", viewportWidthPx: 0 });
    expect(resetZoomForMedia).not.toHaveBeenCalled();
    rerender({ fileId: "f2", mediaUrl: "/b", viewportWidthPx: 1200 });
    expect(resetZoomForMedia.mock.calls).toEqual([[1200, 60, {}]]);
    expect(Number(stored())).toBeCloseTo(Math.sqrt(20 * 480), 9);
    rerender({ fileId: "f2", mediaUrl: "/b", viewportWidthPx: 1000 });
    expect(resetZoomForMedia).toHaveBeenCalledTimes(1);
  });

  test("a file whose saved view is being restored keeps its zoom", () => {
    const { resetZoomForMedia, rerender } = setup({});
    armFileViewRestore("f2", { playheadSec: 0, selectedSegmentUid: null, tierScrollLeftPx: 0, layoutPxPerSec: 120, updatedAtMs: 1 });
    rerender({ fileId: "f2", mediaUrl: "/b" });
    expect(resetZoomForMedia).not.toHaveBeenCalled();
    expect(stored()).toBeNull();
  });

  test("long media on its default follows the segments that arrive first, and only those", () => {
    const long = { mediaDurationSec: 3600, layoutIntent: "default" as const, currentPxPerSec: 26.67 };
    const { resetZoomForMedia, rerender } = setup(long);
    rerender({ ...long, segmentSpansSec: [4, 4, 4] });
    expect(resetZoomForMedia.mock.calls).toEqual([[1200, 3600, { segmentSpansSec: [4, 4, 4] }]]);
    expect(Number(stored())).toBe(20);
    rerender({ ...long, segmentSpansSec: [8, 8, 8, 8] });
    expect(resetZoomForMedia).toHaveBeenCalledTimes(1);
  });
});
