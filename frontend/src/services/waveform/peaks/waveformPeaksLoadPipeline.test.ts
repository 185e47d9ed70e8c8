import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { WaveformPeaksStatus } from "../../../ipc/waveformPeaksApi";
import { shouldForcePeaksRegenerate } from "./peakMediaDuration";
import { ensurePeaksAlignedWithMedia, loadPeakCacheFromStatus, waitForPeaksWithPolling } from "./waveformPeaksLoadPipeline";
import { resolveWaveformPeaksPhase, type WaveformPeaksPhaseInput } from "./waveformPeaksPhase";
import { pollWaveformPeaksUntilReady, resolvePeaksPollTimeoutMs } from "./waveformPeaksPoll";
import { resolveWaveformCenterStatusLabel, resolveWaveformFooterStatusLabel, resolveWaveformHeaderStatusLabel, type WaveformStatusInput } from "../waveformRenderStatus";
import { encodeDat } from "./datTestData";

const api = vi.hoisted(() => ({ ensure: vi.fn(), status: vi.fn() }));
vi.mock("../../../ipc/waveformPeaksApi", () => ({
  ensureWaveformPeaks: api.ensure,
  waveformPeaksStatus: api.status,
  peakLevelAssetUrl: (path: string) => `/asset/${encodeURIComponent(path)}`,
}));

const fetched: string[] = [];

function status(existing: number[], generating: boolean, durationSec: number | null = 10): WaveformPeaksStatus {
  return {
    levels: [2, 20, 200, 800].map((pixelsPerSecond, level) => ({ level, pixelsPerSecond, path: `/p/f_L${level}.dat`, exists: existing.includes(level) })),
    sampleRate: 16000,
    durationSec,
    generating,
  };
}

beforeEach(() => {
  fetched.length = 0;
  api.ensure.mockReset();
  api.status.mockReset();
  vi.stubGlobal("fetch", async (url: string) => {
    fetched.push(decodeURIComponent(url.replace("/asset/", "")));
    return new Response(encodeDat({ sampleRate: 16000, scale: 160, pairs: [[-1, 1], [-2, 2]] }));
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("poll budget and regeneration rules", () => {
  test.each([
    [0, 120_000],
    [100, 120_000],
    [1000, 410_000],
    [3000, 900_000],
  ])("media of %s s polls for %s ms", (duration, ms) => {
    expect(resolvePeaksPollTimeoutMs(duration)).toBe(ms);
  });

  test.each([
    [90, 100, true],
    [99, 100, false],
    [3500, 3650, false],
    [3000, 3650, true],
    [0, 100, false],
  ])("peaks of %s s for media of %s s force a regeneration: %s", (peak, media, force) => {
    expect(shouldForcePeaksRegenerate(peak, media)).toBe(force);
  });

  test("a short peak set is regenerated once with force", async () => {
    api.ensure.mockResolvedValueOnce(status([0, 1, 2, 3], false, 90)).mockResolvedValueOnce(status([], true, null));
    await ensurePeaksAlignedWithMedia("p", "f", 100);
    expect(api.ensure.mock.calls).toEqual([
      ["p", "f", { force: false, mediaDurationSec: 100 }],
      ["p", "f", { force: true, mediaDurationSec: 100 }],
    ]);
  });

  test("polling times out once the budget is spent and the budget grows with a reported duration", async () => {
    vi.useFakeTimers();
    api.status.mockResolvedValue(status([0], true, null));
    const outcome = pollWaveformPeaksUntilReady({ readStatus: api.status, mediaDurationSec: 0, isCancelled: () => false }).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(120_400);
    expect(await outcome).toBe("等待波形 peaks 生成超时");

    api.status.mockResolvedValue(status([0], true, 1000));
    let settled = false;
    const longer = pollWaveformPeaksUntilReady({ readStatus: api.status, mediaDurationSec: 0, isCancelled: () => false })
      .catch((e: Error) => e.message)
      .finally(() => void (settled = true));
    await vi.advanceTimersByTimeAsync(200_000);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(211_000);
    expect(await longer).toBe("等待波形 peaks 生成超时");
  });
});

describe("building the cache while the backend generates", () => {
  test("a status with only level 2 bootstraps from level 2 alone", async () => {
    const cache = await loadPeakCacheFromStatus(status([2], true));
    expect(fetched).toEqual(["/p/f_L2.dat"]);
    expect(cache?.knownLevels()).toEqual([2]);
  });

  test("coarse levels publish first; finer levels are registered as they appear, not fetched", async () => {
    vi.useFakeTimers();
    api.status.mockResolvedValueOnce(status([0, 1, 2], true)).mockResolvedValueOnce(status([0, 1, 2, 3], false));
    const seen: boolean[] = [];
    const boot = vi.fn();
    const run = waitForPeaksWithPolling({
      projectId: "p",
      fileId: "f",
      initial: status([0, 1], true),
      mediaDurationSec: 10,
      isCancelled: () => false,
      onStatus: (s) => seen.push(s.generating),
      onBootstrap: boot,
    });
    await vi.advanceTimersByTimeAsync(1000);
    const { status: final, cache } = await run;
    expect(boot).toHaveBeenCalledTimes(1);
    expect(final.generating).toBe(false);
    expect(cache?.knownLevels()).toEqual([0, 1, 2, 3]);
    expect(cache?.loadedLevels()).toEqual([0, 1]);
    expect(fetched.sort()).toEqual(["/p/f_L0.dat", "/p/f_L1.dat"]);
    expect(seen.at(-1)).toBe(false);
  });

  test("a generation that never starts fails after the grace polls and two soft ensures", async () => {
    vi.useFakeTimers();
    api.ensure.mockResolvedValue(status([], false, null));
    api.status.mockResolvedValue(status([], false, null));
    const run = waitForPeaksWithPolling({ projectId: "p", fileId: "f", initial: status([], false, null), mediaDurationSec: 5, isCancelled: () => false }).catch(
      (e: Error) => e.message,
    );
    await vi.advanceTimersByTimeAsync(6000);
    const message = await run;
    expect(message).toBe("波形 peaks 生成未启动或已失败");
    expect(api.status).toHaveBeenCalledTimes(20);
    expect(api.ensure.mock.calls.every((c) => c[2].force === false)).toBe(true);
    expect(api.ensure).toHaveBeenCalledTimes(2);
    const label = resolveWaveformCenterStatusLabel({ phase: "unavailable", mountDeferTimedOut: false, waveformReady: false, peaksError: message as string, hasPeakCache: false, mediaDurationSec: 5 });
    expect(label).toBe("波形生成失败：波形 peaks 生成未启动或已失败");
  });
});

describe("phase and status texts", () => {
  const phaseBase: WaveformPeaksPhaseInput = {
    mediaAddress: "/asset/a.wav",
    peaksLoading: false,
    hasPeakCache: true,
    peaksUnavailable: false,
    peaksApplied: true,
    waveformReady: true,
    backgroundPeaksEnabled: true,
    mountDeferred: false,
  };
  test.each<[Partial<WaveformPeaksPhaseInput>, string]>([
    [{ mediaAddress: null }, "idle"],
    [{}, "peaks"],
    [{ hasPeakCache: false, peaksUnavailable: true }, "unavailable"],
    [{ peaksApplied: false, mountDeferred: true, waveformReady: false }, "generating"],
    [{ peaksApplied: false }, "decode"],
    [{ peaksApplied: false, waveformReady: false }, "decode"],
  ])("%o gives phase %s", (change, phase) => {
    expect(resolveWaveformPeaksPhase({ ...phaseBase, ...change })).toBe(phase);
  });

  const base: WaveformStatusInput = { phase: "decode", mountDeferTimedOut: false, waveformReady: true, peaksError: null, hasPeakCache: false, mediaDurationSec: 30 };
  test.each<[Partial<WaveformStatusInput>, string | null, string | null, string | null]>([
    [{}, "正在生成波形…", "正在优化波形…", "正在优化波形…"],
    [{ phase: "peaks", hasPeakCache: true }, null, "波形就绪", null],
    [{ phase: "generating", waveformReady: false }, "正在生成波形…", null, null],
    [{ phase: "generating", waveformReady: false, mountDeferTimedOut: true }, "正在加载波形…", null, null],
    [{ phase: "decode", waveformReady: false }, "正在加载波形…", null, null],
    [{ phase: "unavailable" }, "波形生成失败", null, null],
    [{ phase: "idle", mediaDurationSec: 0 }, null, null, null],
    [{ phase: "unavailable", peaksError: "加载 peaks 失败: 404" }, "波形生成失败：加载 peaks 失败: 404", "波形生成失败：加载 peaks 失败: 404", "波形生成失败：加载 peaks 失败: 404"],
  ])("%o: centre %s, header %s, footer %s", (change, centre, header, footer) => {
    const input = { ...base, ...change };
    expect([resolveWaveformCenterStatusLabel(input), resolveWaveformHeaderStatusLabel(input), resolveWaveformFooterStatusLabel(input)]).toEqual([centre, header, footer]);
  });
});
