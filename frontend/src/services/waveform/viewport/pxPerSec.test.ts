import { describe, expect, test } from "vitest";
import {
  clampPxPerSec,
  clampPxPerSecForFitSelection,
  clampPxPerSecForLayout,
  clampPxPerSecForWidgetRender,
  computeTimelineWidthPx,
  quantizePxPerSecForPeaksLoad,
} from "./pxPerSec";

describe("timeline scale", () => {
  test.each([
    [3.9, 3.9],
    [4, 8],
    [12, 16],
    [13, 16],
    [16, 16],
    [60, 64],
    [1300, 1200],
    [Number.NaN, 56],
    [Number.POSITIVE_INFINITY, 56],
  ])("quantising %s gives %s", (input, expected) => {
    expect(quantizePxPerSecForPeaksLoad(input)).toBe(expected);
  });

  test.each([
    [0, 56, undefined, 28],
    [10, 56.01, undefined, 561],
    [10, 56, 1000, 1000],
    [10, 56, 0, 560],
  ])("width of %s s at %s px/s (min %s) is %s px", (duration, pxPerSec, min, expected) => {
    expect(computeTimelineWidthPx(duration, pxPerSec, min)).toBe(expected);
  });

  test("clamps per use", () => {
    expect(clampPxPerSec(1000)).toBe(480);
    expect(clampPxPerSec(0.01)).toBe(0.05);
    expect(clampPxPerSec(Number.NaN)).toBe(56);
    expect(clampPxPerSecForFitSelection(1000)).toBe(1000);
    expect(clampPxPerSecForLayout(480, 10_800)).toBeCloseTo(97.09, 2);
    expect(clampPxPerSecForWidgetRender(480, 10_800)).toBeCloseTo(3.79, 2);
    expect(clampPxPerSecForLayout(300, 10)).toBe(300);
  });
});
