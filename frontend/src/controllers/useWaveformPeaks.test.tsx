import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { WaveformPeaksStatus } from "../ipc/waveformPeaksApi";
import { encodeDat } from "../services/waveform/peaks/datTestData";
import { useWaveformPeaks } from "./useWaveformPeaks";

const api = vi.hoisted(() => ({ ensure: vi.fn(), status: vi.fn(), clear: vi.fn() }));
vi.mock("../ipc/waveformPeaksApi", () => ({
  ensureWaveformPeaks: api.ensure,
  waveformPeaksStatus: api.status,
  clearWaveformPeaksForFile: api.clear,
  peakLevelAssetUrl: (path: string) => `/asset/${encodeURIComponent(path)}`,
}));
vi.mock("../services/log/desktopLog", () => ({ logDesktop: vi.fn(async () => {}) }));

function status(file: string, existing: number[], generating: boolean): WaveformPeaksStatus {
  return {
    levels: [2, 20, 200, 800].map((pixelsPerSecond, level) => ({ level, pixelsPerSecond, path: `/p/${file}_L${level}.dat`, exists: existing.includes(level) })),
    sampleRate: 16000,
    durationSec: 10,
    generating,
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  for (const fn of Object.values(api)) fn.mockReset();
  vi.stubGlobal("fetch", async () => new Response(encodeDat({ sampleRate: 16000, scale: 8000, pairs: Array.from({ length: 20 }, () => [-5, 5] as [number, number]) })));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the peaks hook", () => {
  test("a bootstrap cache publishes before generation ends; switching files stops the old run", async () => {
    api.ensure.mockImplementation(async (_p: string, file: string) => status(file, [0, 1], true));
    api.status.mockImplementation(async (_p: string, file: string) => status(file, [0, 1], true));
    const { result, rerender } = renderHook(({ file }) => useWaveformPeaks("p", file, 10, true, "/asset/a"), { initialProps: { file: "a" } });
    await act(() => vi.advanceTimersByTimeAsync(10));
    const first = result.current.peakCache!;
    expect(first).not.toBeNull();
    expect(result.current.peakCacheGeneration).toBe(1);
    expect(result.current.loading).toBe(false);
    const dispose = vi.spyOn(first, "dispose");

    rerender({ file: "b" });
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(dispose).toHaveBeenCalled();
    const second = result.current.peakCache!;
    expect(second).not.toBe(first);
    const polledA = api.status.mock.calls.filter((c) => c[1] === "a").length;
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(api.status.mock.calls.filter((c) => c[1] === "a").length).toBe(polledA);
    expect(result.current.peakCache).toBe(second);
  });

  test("a failing command becomes the error, drops the cache and makes the peaks unavailable", async () => {
    api.ensure.mockRejectedValue(new Error("文件不存在"));
    const { result } = renderHook(() => useWaveformPeaks("p", "a", 10, true, "/asset/a"));
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(result.current).toMatchObject({ error: "文件不存在", peakCache: null, loading: false, peaksUnavailable: true });
  });

  test("clearing without an open file fails with the Chinese message", async () => {
    const { result } = renderHook(() => useWaveformPeaks(null, null));
    await expect(result.current.clearAndReloadPeaks()).rejects.toThrow("未打开音频文件");
  });
});
