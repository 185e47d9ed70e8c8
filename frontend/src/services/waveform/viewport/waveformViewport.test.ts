import { afterEach, describe, expect, test } from "vitest";
import { setPlaybackFractionalPx } from "./tierScrollFrameCoordinator";
import { resolveWaveformPointerTimeSecFromClientX } from "./waveformPointerTime";
import { resolveLayoutDurationSec, resolveMediaDurationSec, resolveWaveformTimelineMetrics } from "./waveformTimelineMetrics";
import { resolveTierViewportMetrics, writeWaveformTierViewportWidthVar } from "./waveformViewport";

afterEach(() => setPlaybackFractionalPx(0));

function tier(scrollLeft: number, clientWidth: number, left: number): HTMLElement {
  const el = document.createElement("div");
  el.scrollLeft = scrollLeft;
  Object.defineProperty(el, "clientWidth", { value: clientWidth });
  el.getBoundingClientRect = () => ({ left }) as DOMRect;
  return el;
}

describe("timeline metrics", () => {
  test("the widget's duration wins, then the peak status; a file switch starts at 0", () => {
    expect(resolveMediaDurationSec(12, 10)).toBe(12);
    expect(resolveMediaDurationSec(Number.NaN, 10)).toBe(10);
    expect(resolveMediaDurationSec(0, null)).toBe(0);
    expect(resolveLayoutDurationSec({ current: 0 }, 0, 0, null, 7.5)).toBe(7.5);
    expect(resolveLayoutDurationSec({ current: 9 }, 8, 7, 6, 5)).toBe(9);
  });

  test("the layout scale is capped for long media; the width is whole pixels", () => {
    expect(resolveWaveformTimelineMetrics(10, null, 56.01)).toEqual({ mediaDurationSec: 10, timelineWidthPx: 561 });
    expect(resolveWaveformTimelineMetrics(10_800, null, 480).timelineWidthPx).toBe(1_048_576);
    expect(resolveWaveformTimelineMetrics(0, 0, 56)).toEqual({ mediaDurationSec: 0, timelineWidthPx: 28 });
  });
});

describe("viewport reads and pointer time", () => {
  test("the viewport width is the largest known; the DOM scroll wins", () => {
    const el = tier(120, 600, 0);
    const live = { scrollLeftRef: { current: 90 }, clientWidthRef: { current: 640 } };
    expect(resolveTierViewportMetrics(el, live, { scrollLeftPx: 80, clientWidthPx: 500 })).toEqual({ scrollLeftPx: 120, viewportWidthPx: 640 });
    expect(resolveTierViewportMetrics(null, null, { scrollLeftPx: 80, clientWidthPx: 0 })).toEqual({ scrollLeftPx: 80, viewportWidthPx: 1 });
  });

  test("pointer time adds the effective scroll and is 0 without element, width or duration", () => {
    const el = tier(100, 800, 50);
    expect(resolveWaveformPointerTimeSecFromClientX(150, el, null, null, 1000, 10)).toBe(2);
    setPlaybackFractionalPx(0.5);
    expect(resolveWaveformPointerTimeSecFromClientX(150, el, null, null, 1000, 10)).toBeCloseTo(2.005, 6);
    expect(resolveWaveformPointerTimeSecFromClientX(150, null, null, null, 1000, 10)).toBe(0);
    expect(resolveWaveformPointerTimeSecFromClientX(150, el, null, null, 0, 10)).toBe(0);
    expect(resolveWaveformPointerTimeSecFromClientX(150, el, null, null, 1000, 0)).toBe(0);
  });

  test("the tier viewport width variable is written only for a positive width", () => {
    const el = document.createElement("div");
    writeWaveformTierViewportWidthVar(el, 0);
    expect(el.style.getPropertyValue("--waveform-tier-viewport-width")).toBe("");
    writeWaveformTierViewportWidthVar(el, 812);
    expect(el.style.getPropertyValue("--waveform-tier-viewport-width")).toBe("812px");
  });
});
