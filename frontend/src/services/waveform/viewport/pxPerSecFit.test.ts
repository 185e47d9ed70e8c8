import { afterEach, describe, expect, test } from "vitest";
import {
  computeFitAllPxPerSec,
  computeFitSelectionPxPerSec,
  computeViewportFitScrollPx,
  isFitAllTimelineFilledInViewport,
  packableSegmentSpansSignature,
  resolveSelectionFitPxPerSec,
} from "./pxPerSecFit";
import { readStoredWaveformPxPerSec, WAVEFORM_PREF_KEYS, writeStoredWaveformPxPerSecForMedia } from "../waveformPrefs";
import {
  computeZoomInPxPerSec,
  computeZoomOutPxPerSec,
  resolveDefaultEditingPxPerSec,
  resolveWaveformZoomSliderRange,
  resolveWaveformZoomStepRatio,
} from "./waveformZoomSlider";

afterEach(() => window.localStorage.clear());

describe("zoom range, default and steps of a file", () => {
  test("60 s in 1200 px: fit-all 20, range [20, 480], default in the geometric middle, five steps to each end", () => {
    const range = resolveWaveformZoomSliderRange(1200, 60);
    expect(computeFitAllPxPerSec(1200, 60)).toBe(20);
    expect(range).toEqual({ minPxPerSec: 20, maxPxPerSec: 480 });
    const def = resolveDefaultEditingPxPerSec(1200, 60);
    expect(def).toBeCloseTo(Math.sqrt(20 * 480), 9);
    expect(resolveWaveformZoomStepRatio(range)).toBeCloseTo(Math.pow(24, 0.1), 9);
    let up = def;
    let down = def;
    for (let i = 0; i < 4; i++) {
      up = computeZoomInPxPerSec(up, range);
      down = computeZoomOutPxPerSec(down, range);
    }
    expect(up).toBeLessThan(479.9);
    expect(down).toBeGreaterThan(20.01);
    expect(computeZoomInPxPerSec(up, range)).toBeCloseTo(480, 6);
    expect(computeZoomOutPxPerSec(down, range)).toBeCloseTo(20, 6);
  });

  test.each([
    ["a 2 s file", 1200, 2, [], 600, 900, Math.sqrt(600 * 900)],
    ["an hour with a 4 s median segment (the layout cap bounds the range)", 1200, 3600, [2, 4, 6], 1200 / 3600, 1_048_576 / 3600, 20],
    ["an hour without segments", 900, 3600, [], 0.25, 1_048_576 / 3600, 20],
  ])("%s", (_name, viewport, duration, spans, min, max, def) => {
    const range = resolveWaveformZoomSliderRange(viewport, duration);
    expect(range.minPxPerSec).toBeCloseTo(min, 6);
    expect(range.maxPxPerSec).toBeCloseTo(max, 6);
    expect(resolveDefaultEditingPxPerSec(viewport, duration, { segmentSpansSec: spans })).toBeCloseTo(def, 6);
  });

  test("without a viewport or for a blip the default is 56; far below the minimum both steps jump to it", () => {
    expect(resolveDefaultEditingPxPerSec(0, 60)).toBe(56);
    expect(resolveDefaultEditingPxPerSec(1200, 0.2)).toBe(56);
    const range = resolveWaveformZoomSliderRange(1200, 60);
    expect(computeZoomInPxPerSec(2, range)).toBe(20);
    expect(computeZoomOutPxPerSec(2, range)).toBe(20);
  });

  test("the fit-all timeline never overshoots the viewport and counts as filling it", () => {
    for (const [viewport, duration] of [[1000, 7], [1333, 61.7], [800, 10_800]]) {
      const fit = computeFitAllPxPerSec(viewport, duration);
      expect(Math.ceil(duration * fit)).toBeLessThanOrEqual(viewport);
      expect(isFitAllTimelineFilledInViewport(viewport, duration, fit)).toBe(true);
    }
  });
});

describe("fits to a segment", () => {
  test("a 0.01 s segment in 800 px uses a 0.05 s span and the fit-selection cap", () => {
    expect(computeFitSelectionPxPerSec(800, 3, 3.01)).toBe(1200);
  });

  test("a segment that already fits keeps the scale; a long one is fitted and quantised", () => {
    expect(resolveSelectionFitPxPerSec(1000, 10, 15, 56)).toBe(56);
    expect(resolveSelectionFitPxPerSec(1000, 10, 40, 56)).toBe(24);
  });

  test("the fit scroll centres the segment and stays inside the timeline", () => {
    const at = (startSec: number, endSec: number) => computeViewportFitScrollPx({ intent: { startSec, endSec }, viewportWidthPx: 1000, timelineWidthPx: 6000, durationSec: 60 });
    expect(at(30, 32)).toBe(3000 - (1000 - 200) / 2);
    expect(at(0.5, 1)).toBe(0);
    expect(at(59, 60)).toBe(5000);
  });

  test("span signatures", () => {
    expect(packableSegmentSpansSignature([2, 4, -1, 6])).toBe("3:4.000");
    expect(packableSegmentSpansSignature([1, 2])).toBe("2:1.500");
    expect(packableSegmentSpansSignature([])).toBe("");
  });
});

test("the per-media zoom write stores the file default unrounded", () => {
  writeStoredWaveformPxPerSecForMedia(1200, 60);
  expect(window.localStorage.getItem(WAVEFORM_PREF_KEYS.waveformPxPerSec)).toBe(String(Math.sqrt(20 * 480)));
  expect(readStoredWaveformPxPerSec()).toBeCloseTo(97.98, 2);
});
