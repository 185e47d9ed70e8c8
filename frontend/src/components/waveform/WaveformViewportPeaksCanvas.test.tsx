import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { decodeWaveformDat, type WaveformPeakData } from "../../services/waveform/peaks/audiowaveformDat";
import { encodeDat } from "../../services/waveform/peaks/datTestData";
import { PeakCache } from "../../services/waveform/peaks/PeakCache";
import { recordingContext } from "../../test/recordingCanvasContext";
import { registerTierScrollFrameMetricsSupplier } from "../../services/waveform/viewport/tierScrollFrameCoordinator";
import { WaveformViewportPeaksCanvas } from "./WaveformViewportPeaksCanvas";

const viewport = () => ({ scrollLeftPx: 0, viewportWidthPx: 600 });
const data = (columns: number, scale: number): WaveformPeakData =>
  decodeWaveformDat(encodeDat({ sampleRate: 16000, scale, pairs: Array.from({ length: columns }, () => [-8000, 8000] as [number, number]) }));

let rec = recordingContext();
beforeEach(() => {
  rec = recordingContext();
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation((() => rec.ctx) as never);
  registerTierScrollFrameMetricsSupplier(viewport);
});
afterEach(() => {
  registerTierScrollFrameMetricsSupplier(null);
  vi.restoreAllMocks();
});

describe("the viewport peaks canvas", () => {
  test("draws from the coarse level already read while the level of its scale is still being read", async () => {
    // Six seconds on 600 px want level 2 (200 columns a second); only level 0 is read.
    let releaseFine: () => void = () => {};
    const fineRead = new Promise<void>((resolve) => (releaseFine = resolve));
    const byPath: Record<string, WaveformPeakData> = { "/p/L0.dat": data(12, 8000), "/p/L2.dat": data(1200, 80) };
    const cache = new PeakCache(async (path) => {
      if (path === "/p/L2.dat") await fineRead;
      return byPath[path];
    });
    cache.registerLevels([
      { level: 0, pixelsPerSecond: 2, path: "/p/L0.dat" },
      { level: 2, pixelsPerSecond: 200, path: "/p/L2.dat" },
    ]);
    await cache.ensureLevel(0);

    render(<WaveformViewportPeaksCanvas durationSec={6} timelineWidthPx={600} heightPx={80} peakCache={cache} peakCacheGeneration={1} readViewport={viewport} />);
    expect(rec.strokes()).toBe(1);

    await act(async () => {
      releaseFine();
      await cache.ensureLevel(2);
    });
    expect(rec.strokes()).toBe(2);
    expect(cache.pickBaseLevel(100)?.level).toBe(2);
  });
});
