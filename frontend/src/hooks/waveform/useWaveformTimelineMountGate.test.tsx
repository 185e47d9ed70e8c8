import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

const parity = vi.hoisted(() => vi.fn(() => Promise.resolve()));
vi.mock("../../services/log/desktopLog", () => ({ logRuntimeParity: parity, logDesktop: vi.fn(() => Promise.resolve()) }));

import { useWaveformTimelineMountGate, type WaveformMountGateInput } from "./useWaveformTimelineMountGate";

const loading = (durationSec: number): WaveformMountGateInput => ({
  mediaAddress: "asset://a.wav",
  durationSec,
  backgroundPeaksEnabled: true,
  peaksLoading: true,
  hasPeakCache: false,
  peaksUnavailable: false,
});

beforeEach(() => {
  vi.useFakeTimers();
  parity.mockClear();
});
afterEach(() => vi.useRealTimers());

describe("waveform mount gate", () => {
  test("a 10-minute file waits for its peaks; after 90 s it mounts anyway and logs the fallback", () => {
    const { result } = renderHook(() => useWaveformTimelineMountGate(loading(600)));
    expect(result.current).toEqual({ deferDecodeMount: true, mountDeferTimedOut: false });
    expect(parity).toHaveBeenCalledWith("waveform_mount", "defer=true waiting_for_peaks");
    act(() => void vi.advanceTimersByTime(89_999));
    expect(result.current.deferDecodeMount).toBe(true);
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current).toEqual({ deferDecodeMount: false, mountDeferTimedOut: true });
    expect(parity).toHaveBeenCalledWith("waveform_mount", "defer_timeout_ms=90000 fallback=decode", "WARN");
  });

  test("a 40-minute file never waits", () => {
    const { result } = renderHook(() => useWaveformTimelineMountGate(loading(2400)));
    expect(result.current.deferDecodeMount).toBe(false);
    act(() => void vi.advanceTimersByTime(100_000));
    expect(parity).not.toHaveBeenCalled();
  });

  test("peaks arriving end the wait and cancel the time-out; another file starts afresh", () => {
    const { result, rerender } = renderHook((i: WaveformMountGateInput) => useWaveformTimelineMountGate(i), { initialProps: loading(600) });
    rerender({ ...loading(600), peaksLoading: false, hasPeakCache: true });
    expect(result.current.deferDecodeMount).toBe(false);
    act(() => void vi.advanceTimersByTime(100_000));
    expect(parity).not.toHaveBeenCalledWith("waveform_mount", "defer_timeout_ms=90000 fallback=decode", "WARN");
    rerender({ ...loading(600), mediaAddress: "asset://b.wav" });
    expect(result.current.deferDecodeMount).toBe(true);
  });
});
