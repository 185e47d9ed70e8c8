import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { RULER_INTERACTION_HOLD_MS, useWaveformRulerTimeActivity } from "./useWaveformTimeRulerInteraction";

afterEach(() => vi.useRealTimers());

describe("the ruler while its time moves", () => {
  test("brightens on a move, stays bright while moves keep coming, and dims 260 ms after the last", () => {
    vi.useFakeTimers();
    const { result, rerender } = renderHook(({ t }: { t: number | undefined }) => useWaveformRulerTimeActivity(t), { initialProps: { t: 1 as number | undefined } });
    expect(result.current).toBe(false);
    rerender({ t: 1.00005 });
    expect(result.current).toBe(false);
    rerender({ t: 1.25 });
    expect(result.current).toBe(true);
    act(() => vi.advanceTimersByTime(200));
    rerender({ t: 1.5 });
    act(() => vi.advanceTimersByTime(RULER_INTERACTION_HOLD_MS - 1));
    expect(result.current).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toBe(false);
  });

  test("without a time (no playback) it never brightens", () => {
    const { result, rerender } = renderHook(({ t }: { t: number | undefined }) => useWaveformRulerTimeActivity(t), { initialProps: { t: undefined as number | undefined } });
    rerender({ t: undefined });
    expect(result.current).toBe(false);
  });
});
