import { afterEach, describe, expect, test, vi } from "vitest";
import { decodeWaveformDat, resampleWaveformToWidth, type WaveformPeakData } from "./audiowaveformDat";
import { encodeDat } from "./datTestData";
import { extractViewportWindowPeaks } from "./extractViewportWindowPeaks";
import { PEAK_CACHE_BUDGET_BYTES, PeakCache } from "./PeakCache";
import { ByteBudgetLruMap } from "./peakCacheByteBudget";
import { pickPeakLodLevel } from "./peakLevels";

afterEach(() => vi.unstubAllGlobals());

const data = (pairs: [number, number][], scale = 160): WaveformPeakData => decodeWaveformDat(encodeDat({ sampleRate: 16000, scale, pairs }));
const levels = (...ids: number[]) => ids.map((level) => ({ level, pixelsPerSecond: [2, 20, 200, 800][level], path: `/p/f_L${level}.dat` }));

describe("level choice", () => {
  test.each([
    [300, 3],
    [200, 2],
    [0.5, 0],
    [2, 0],
    [21, 2],
    [1000, 3],
  ])("%s px/s picks level %s", (px, level) => {
    expect(pickPeakLodLevel(px)).toBe(level);
  });

  test("with only levels 0 and 1 known, 250 px/s resolves to level 1", () => {
    const cache = new PeakCache(async () => data([[0, 0]]));
    cache.registerLevels(levels(0, 1));
    expect(cache.resolveKnownLevel(250)).toBe(1);
  });
});

describe("decoding", () => {
  test("version 1 and version 2 headers give the same columns", () => {
    const pairs: [number, number][] = [[-100, 200], [-32768, 32767], [5, 7]];
    for (const version of [1, 2] as const) {
      const d = decodeWaveformDat(encodeDat({ sampleRate: 8000, scale: 40, pairs, version }));
      expect([d.length, d.sampleRate, d.scale]).toEqual([3, 8000, 40]);
      expect([...d.minMax]).toEqual(pairs.flat());
    }
  });

  test.each([
    [new ArrayBuffer(10), "波形 peaks 文件头不完整"],
    [encodeDat({ sampleRate: 1, scale: 1, pairs: [], version: 2 }).slice(0, 22), "波形 peaks 文件头不完整"],
    [encodeDat({ sampleRate: 8000, scale: 40, pairs: [[1, 2], [3, 4]] }).slice(0, 28), "波形 peaks 文件数据不完整"],
  ])("a damaged file is refused", (buffer, message) => {
    expect(() => decodeWaveformDat(buffer)).toThrow(message);
  });

  test("a minimap of 800 px over 500 columns keeps them; over 5,000 it downsamples by min/max", () => {
    const small = data(Array.from({ length: 500 }, (_, i) => [-i, i] as [number, number]));
    expect(resampleWaveformToWidth(small, 800)).toBe(small);
    const big = data(Array.from({ length: 5000 }, (_, i) => [-(i % 97), i % 89] as [number, number]));
    const down = resampleWaveformToWidth(big, 800);
    expect(down.length).toBe(800);
    // Column 0 covers source columns 0..5: min of minima, max of maxima.
    expect([down.minMax[0], down.minMax[1]]).toEqual([-5, 5]);
  });
});

describe("window extraction", () => {
  const level = data([[-32767, 32767], [-16384, 16384], [0, 100], [-300, 0]]);
  test("a sparse level repeats columns, a dense one takes min/max", () => {
    const wide = extractViewportWindowPeaks({ data: level, timelineWidthPx: 8, windowLeftPx: 0, windowWidthPx: 8 });
    expect(Array.from(wide.slice(0, 4)).map((v) => Math.round(v * 100) / 100)).toEqual([-1, 1, -1, 1]);
    const narrow = extractViewportWindowPeaks({ data: level, timelineWidthPx: 2, windowLeftPx: 0, windowWidthPx: 2 });
    expect(Array.from(narrow).map((v) => Math.round(v * 1000) / 1000)).toEqual([-1, 1, -0.009, 0.003]);
  });

  test("a window left beyond the timeline clamps to the last column and reuses the scratch array", () => {
    const scratch = new Float32Array(10);
    const out = extractViewportWindowPeaks({ data: level, timelineWidthPx: 4, windowLeftPx: 50, windowWidthPx: 2, scratch });
    expect(out).toBe(scratch);
    expect(Array.from(out.slice(0, 4)).map((v) => Math.round(v * 1000) / 1000)).toEqual([-0.009, 0, -0.009, 0]);
  });
});

describe("peak cache", () => {
  test("a 404 fails with the status, and the next request fetches again", async () => {
    const calls: string[] = [];
    let ok = false;
    vi.stubGlobal("fetch", async (url: string) => {
      calls.push(url);
      return ok ? new Response(encodeDat({ sampleRate: 16000, scale: 8000, pairs: [[-3, 3]] })) : new Response("", { status: 404 });
    });
    const cache = new PeakCache();
    cache.registerLevels(levels(2));
    await expect(cache.ensureLevelForPxPerSec(200)).rejects.toThrow("加载 peaks 失败: 404");
    ok = true;
    const loaded = await cache.ensureLevelForPxPerSec(200);
    expect(loaded.level).toBe(2);
    expect(calls).toHaveLength(2);
    expect(calls[0]).toContain(encodeURIComponent("/p/f_L2.dat"));
  });

  test("concurrent requests share one load; an unknown level is refused", async () => {
    const load = vi.fn(async () => data([[1, 2]]));
    const cache = new PeakCache(load);
    cache.registerLevels(levels(0));
    await Promise.all([cache.ensureLevel(0), cache.ensureLevel(0)]);
    expect(load).toHaveBeenCalledTimes(1);
    await expect(cache.ensureLevel(3)).rejects.toThrow("PeakCache 缺少 LOD 3");
  });

  test("built from levels, it takes duration from the finest, picks loaded bases and survives dispose", async () => {
    const byPath: Record<string, WaveformPeakData> = {
      "/p/f_L0.dat": data([[-1, 1], [-2, 2], [-3, 3]], 8000),
      "/p/f_L1.dat": data(Array.from({ length: 30 }, () => [-4, 4] as [number, number]), 800),
    };
    const cache = (await PeakCache.fromLevelUrls(levels(0, 1), async (p) => byPath[p]))!;
    cache.registerLevels(levels(0, 1, 2, 3));
    expect(cache.durationSec).toBe(1.5);
    expect(cache.pickBaseLevel(300)?.level).toBe(1);
    expect(cache.pickBaseLevel(2)?.level).toBe(0);
    expect(cache.getMinimapPeaks(800, 2)?.durationSec).toBe(2);
    expect(cache.getMinimapPeaks(800)?.peaks[0]).toHaveLength(6);
    cache.dispose();
    expect(cache.getViewportWindowPeaks({ pxPerSec: 56, durationSec: 1.5, timelineWidthPx: 84, windowLeftPx: 0, windowWidthPx: 84 })).toBeNull();
    expect((await cache.getMinimapPeaksAsync(800))?.peaks[0]).toHaveLength(6);
    expect(await PeakCache.fromLevelUrls([])).toBeNull();
  });

  test("built from levels, it is ready once the first is read and takes the finer duration when it arrives", async () => {
    let releaseFine: () => void = () => {};
    const byPath: Record<string, WaveformPeakData> = {
      "/p/f_L0.dat": data([[-1, 1], [-2, 2], [-3, 3]], 8000),
      "/p/f_L1.dat": data(Array.from({ length: 30 }, () => [-4, 4] as [number, number]), 800),
    };
    const fineRead = new Promise<void>((resolve) => (releaseFine = resolve));
    const load = async (p: string) => {
      if (p.endsWith("L1.dat")) await fineRead;
      return byPath[p];
    };
    const cache = (await PeakCache.fromLevelUrls(levels(0, 1), load))!;
    expect(cache.loadedLevels()).toEqual([0]);
    expect(cache.hasLoadedLevel()).toBe(true);
    expect(cache.durationSec).toBe(1.5);
    expect(cache.getViewportWindowPeaks({ pxPerSec: 20, durationSec: 1.5, timelineWidthPx: 30, windowLeftPx: 0, windowWidthPx: 30 })).not.toBeNull();
    releaseFine();
    await cache.ensureLevel(1);
    expect(cache.loadedLevels()).toEqual([0, 1]);
    expect(cache.pickBaseLevel(20)?.level).toBe(1);

    const failing = async (p: string) => {
      throw new Error(`unreadable ${p}`);
    };
    await expect(PeakCache.fromLevelUrls(levels(0, 1), failing)).rejects.toThrow("unreadable /p/f_L0.dat");
  });

  test("the budget map evicts the oldest, keeps the keep key, and keeps one oversized entry", () => {
    const mib = 1024 * 1024;
    const map = new ByteBudgetLruMap<number, string>(PEAK_CACHE_BUDGET_BYTES);
    map.set(0, "a", 40 * mib);
    map.set(1, "b", 40 * mib);
    map.get(0);
    map.set(2, "c", 40 * mib);
    expect([map.has(0), map.has(1), map.has(2)]).toEqual([true, false, true]);
    map.set(3, "d", 40 * mib, 0);
    expect([map.has(0), map.has(2), map.has(3)]).toEqual([true, false, true]);
    map.set(4, "huge", 200 * mib);
    expect(map.values()).toEqual(["huge"]);
    expect(map.totalBytes).toBe(200 * mib);
  });
});
