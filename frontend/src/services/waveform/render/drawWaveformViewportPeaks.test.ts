import { describe, expect, test } from "vitest";
import { computeWaveformViewportPeaksWindow } from "./drawWaveformViewportPeaks";

describe("peaks canvas window", () => {
  test.each([
    [0, 1000, 2000, 0, 2000],
    [50_000, 1000, 100_000, 48_500, 4000],
    [99_000, 1000, 100_000, 96_000, 4000],
  ])("scroll %s, viewport %s, timeline %s: window at %s, %s wide", (scrollLeftPx, viewportWidthPx, timelineWidthPx, left, width) => {
    const w = computeWaveformViewportPeaksWindow({ scrollLeftPx, viewportWidthPx, timelineWidthPx });
    expect([w.leftPx, w.widthPx]).toEqual([left, width]);
  });
});
