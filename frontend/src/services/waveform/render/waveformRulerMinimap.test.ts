import { describe, expect, test } from "vitest";
import { clampTimelineScrollLeftPx, createProgrammaticWriteMarks, keepCentreScrollLeftPx, markProgrammaticWrite, scrollEventSuppressesFollow, wheelDeltaPx } from "../viewport/waveformScrollSync";
import { computeWaveformZoomBarUiState } from "../viewport/waveformZoomBarState";
import { resolveWaveformZoomSliderRange } from "../viewport/waveformZoomSlider";
import { computeOverviewViewportRect, drawWaveformMinimap, overviewClientXToTimeSec } from "./waveformMinimapGeometry";
import { buildVisibleRulerTicks, computeEmbeddedRulerLabelStride, pickRulerTickSteps } from "./waveformRulerTicks";

describe("time ruler", () => {
  test.each([
    [56, 5, 0.5],
    [16, 10, 2],
    [0.1, 600, 300],
  ])("at %s px/s the major step is %s s and the minor %s s", (pxPerSec, major, minor) => {
    expect(pickRulerTickSteps(pxPerSec)).toEqual({ majorStep: major, minorStep: minor });
  });

  test.each([
    [56, 1],
    [25, 2],
    [0.1, 3],
  ])("labels at %s px/s every %s major tick", (pxPerSec, stride) => {
    expect(computeEmbeddedRulerLabelStride(true, pickRulerTickSteps(pxPerSec).majorStep, pxPerSec)).toBe(stride);
    expect(computeEmbeddedRulerLabelStride(false, 5, pxPerSec)).toBe(1);
  });

  test("visible ticks reach two minor steps past the window, marked major on whole major steps, never past the end", () => {
    const { ticks } = buildVisibleRulerTicks({ durationSec: 12, tickPxPerSec: 56, visibleStart: 3, visibleEnd: 11.8 });
    expect(ticks[0]).toEqual({ t: 2, major: false });
    expect(ticks[ticks.length - 1]).toEqual({ t: 12, major: false });
    expect(ticks.filter((t) => t.major).map((t) => t.t)).toEqual([5, 10]);
  });
});

describe("minimap", () => {
  test("the viewport rectangle is never narrower than 12 px and is cut at the right end", () => {
    expect(computeOverviewViewportRect({ scrollLeftPx: 0, viewportWidthPx: 1000, timelineWidthPx: 1_000_000, overviewWidthPx: 300 })).toEqual({ leftPx: 0, widthPx: 12 });
    expect(computeOverviewViewportRect({ scrollLeftPx: 999_000, viewportWidthPx: 1000, timelineWidthPx: 1_000_000, overviewWidthPx: 300 }).widthPx).toBeCloseTo(12);
    expect(computeOverviewViewportRect({ scrollLeftPx: 500, viewportWidthPx: 1000, timelineWidthPx: 2000, overviewWidthPx: 300 })).toEqual({ leftPx: 75, widthPx: 150 });
  });

  test("a press in the middle of a 300 px minimap of a 600 s file lands on 300 s; outside the well clamps", () => {
    const rect = { left: 100, width: 300 };
    expect([overviewClientXToTimeSec(250, rect, 600), overviewClientXToTimeSec(50, rect, 600), overviewClientXToTimeSec(900, rect, 600), overviewClientXToTimeSec(250, rect, 0)]).toEqual([300, 0, 600, 0]);
  });

  test("bars are symmetric about the centre; more columns than pixels fold to one bar per pixel", () => {
    const bars: number[][] = [];
    const ctx = { clearRect: () => {}, fillRect: (...a: number[]) => bars.push(a), fillStyle: "" } as unknown as CanvasRenderingContext2D;
    drawWaveformMinimap(ctx, Float32Array.from([-0.5, 0.5, -1, 0.25, 0, 0, -0.25, 0.125]), 2, 100);
    // Inset 22 px each side leaves 56 px: half heights 28 (|-1|) and 7 (|-0.25|).
    expect(bars).toEqual([
      [0, 50 - 28, 1, 56],
      [1, 50 - 7, 1, 14],
    ]);
  });
});

describe("tier scroll rules", () => {
  test.each([
    [{ deltaX: 0, deltaY: 3, deltaMode: 1 }, 96],
    [{ deltaX: 0, deltaY: 10, deltaMode: 2 }, 240],
    [{ deltaX: 5, deltaY: -5, deltaMode: 0 }, 5],
    [{ deltaX: 0, deltaY: -40.6, deltaMode: 0 }, -41],
    [{ deltaX: 0, deltaY: 0, deltaMode: 0 }, 0],
  ])("wheel %o steps %s px", (e, px) => expect(wheelDeltaPx(e)).toBe(px));

  test("a zoom keeps the centre time; the scroll stays inside the timeline", () => {
    const centred = keepCentreScrollLeftPx({ scrollLeftPx: 500, previousTimelineWidthPx: 6000, timelineWidthPx: 12_000, previousViewportWidthPx: 1000, viewportWidthPx: 1000, durationSec: 60 });
    // The centre at 1000 px of 6000 (10 s) sits at 2000 px of 12,000.
    expect(centred).toBe(2000 - 500);
    expect(keepCentreScrollLeftPx({ scrollLeftPx: 5000, previousTimelineWidthPx: 6000, timelineWidthPx: 1200, previousViewportWidthPx: 1000, viewportWidthPx: 1000, durationSec: 60 })).toBe(200);
    expect(clampTimelineScrollLeftPx(-3, 100, 1000)).toBe(0);
  });

  test("a late scroll event 200 ms after a follow write does not suppress follow; 300 ms later it does", () => {
    const marks = createProgrammaticWriteMarks();
    markProgrammaticWrite(marks, 1000, true);
    expect(scrollEventSuppressesFollow(marks, 1200)).toBe(false);
    expect(scrollEventSuppressesFollow(marks, 1300)).toBe(true);
    markProgrammaticWrite(marks, 2000);
    expect([scrollEventSuppressesFollow(marks, 2050), scrollEventSuppressesFollow(marks, 2080)]).toEqual([false, true]);
  });
});

describe("zoom bar state", () => {
  const range = resolveWaveformZoomSliderRange(1200, 60);
  const state = (pxPerSec: number, layoutIntent: "manual" | "fit-all" | "default" = "manual") =>
    computeWaveformZoomBarUiState({ pxPerSec, viewportWidthPx: 1200, durationSec: 60, layoutIntent, range });

  test("ends of the range and the active mode", () => {
    expect([state(20).atMinZoom, state(20).atMaxZoom]).toEqual([true, false]);
    expect([state(480).atMinZoom, state(480).atMaxZoom]).toEqual([false, true]);
    expect(state(2).atMinZoom).toBe(false);
    expect([state(20, "fit-all").activeMode, state(20, "fit-all").atFitAllZoom, state(98, "default").atDefaultZoom, state(98).activeMode]).toEqual(["fit-all", true, true, null]);
  });
});
