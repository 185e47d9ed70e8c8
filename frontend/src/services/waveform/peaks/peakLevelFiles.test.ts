// Level files written by the backend's peak generator for a 3 s, 8 kHz recording whose amplitude
// rises linearly to about 0.92 of full scale (a 220 Hz tone); made with `kerno --invoke
// project_create_from_audio` and `ensure_waveform_peaks`.
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { afterEach, describe, expect, test, vi } from "vitest";
import { decodeWaveformDat, waveformDurationSec } from "./audiowaveformDat";
import { PeakCache } from "./PeakCache";

const fixture = (level: number) => join(__dirname, "fixtures", `ramp_L${level}.dat`);
const read = async (level: number) => {
  const bytes = await readFile(fixture(level));
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
};

afterEach(() => vi.unstubAllGlobals());

describe("the backend's level files", () => {
  test.each([
    [0, 6, 4000],
    [1, 60, 400],
    [2, 600, 40],
    [3, 2400, 10],
  ])("level %s decodes to %s columns of %s samples covering 3 s", async (level, columns, scale) => {
    const data = decodeWaveformDat(await read(level));
    expect([data.length, data.sampleRate, data.scale, data.channels]).toEqual([columns, 8000, scale, 1]);
    expect(waveformDurationSec(data)).toBe(3);
  });

  test("level 0 holds the rising envelope in file order", async () => {
    const data = decodeWaveformDat(await read(0));
    expect([...data.minMax]).toEqual([-4988, 4960, -9987, 9955, -14986, 14949, -19985, 19943, -24984, 24937, -29984, 29931]);
  });

  test("a cache built from the bootstrap levels serves the finer ones through the asset URL", async () => {
    const fetched: string[] = [];
    vi.stubGlobal("fetch", async (url: string) => {
      const level = Number(/ramp_L(\d)\.dat$/.exec(decodeURIComponent(url))![1]);
      fetched.push(`L${level}`);
      return new Response(await read(level));
    });
    const entries = [0, 1, 2, 3].map((level) => ({ level, pixelsPerSecond: [2, 20, 200, 800][level], path: fixture(level) }));
    const cache = (await PeakCache.fromLevelUrls(entries.slice(0, 2)))!;
    cache.registerLevels(entries);
    expect(cache.durationSec).toBe(3);
    expect((await cache.ensureLevelForPxPerSec(300)).level).toBe(3);
    const window = cache.getViewportWindowPeaks({ pxPerSec: 300, durationSec: 3, timelineWidthPx: 900, windowLeftPx: 0, windowWidthPx: 900 })!;
    // The envelope rises from left to right.
    expect(window[1]).toBeLessThan(0.05);
    expect(window[2 * 899 + 1]).toBeGreaterThan(0.85);
    expect(fetched.sort()).toEqual(["L0", "L1", "L3"]);
  });
});
