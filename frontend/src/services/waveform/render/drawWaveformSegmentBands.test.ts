import { describe, expect, test } from "vitest";
import { computeSegmentBandCanvasWindow, segmentBandCanvasNeedsRepaint } from "./waveformSegmentBandCanvasScroll";
import { resolveVisitedSegmentIndexAtPlayhead, resolveWaveformSegmentFillState } from "./waveformSegmentBandCanvasColors";
import { isPlaceholderSegment, selectPackableSegmentIndices } from "../segments/waveformSegmentPackable";
import type { WaveformSegmentBandPalette } from "./waveformThemeColors";
import { recordingContext } from "../../../test/recordingCanvasContext";
import { drawWaveformSegmentBands, type BandSegment } from "./drawWaveformSegmentBands";

const palette: WaveformSegmentBandPalette = {
  selected: "sel",
  inSelection: "insel",
  lowConfidence: "low",
  visited: "visited",
  idle: "idle",
  border: "border",
  selectedBorder: "selborder",
  inSelectionBorder: "inselborder",
};

const back = (n: number, span: number, extra: (i: number) => Partial<BandSegment> = () => ({})): BandSegment[] =>
  Array.from({ length: n }, (_, i) => ({ start_sec: i * span, end_sec: (i + 1) * span, ...extra(i) }));

const base = { scrollLeftPx: 0, viewportWidthPx: 1000, timelineWidthPx: 1000, durationSec: 10, layoutHeightPx: 100, selectedIdx: -1, palette };

describe("canvas windows", () => {
  test("a 1000 px viewport on a 100,000 px timeline scrolled to 50,000 paints 48,500 to 52,500", () => {
    const win = computeSegmentBandCanvasWindow({ scrollLeftPx: 50_000, viewportWidthPx: 1000, timelineWidthPx: 100_000 });
    expect([win.leftPx, win.leftPx + win.widthPx]).toEqual([48_500, 52_500]);
    expect(computeSegmentBandCanvasWindow({ scrollLeftPx: 99_500, viewportWidthPx: 1000, timelineWidthPx: 100_000 }).leftPx).toBe(96_000);
    expect(computeSegmentBandCanvasWindow({ scrollLeftPx: 0, viewportWidthPx: 1000, timelineWidthPx: 800 })).toEqual({ leftPx: 0, widthPx: 800, bufferPx: 1500 });
  });

  test("a painted window is kept while the viewport stays inside its safe range", () => {
    const painted = { ...computeSegmentBandCanvasWindow({ scrollLeftPx: 50_000, viewportWidthPx: 1000, timelineWidthPx: 100_000 }), heightPx: 100 };
    const at = (scrollLeftPx: number, heightPx = 100) => segmentBandCanvasNeedsRepaint(painted, { scrollLeftPx, viewportWidthPx: 1000, timelineWidthPx: 100_000, heightPx });
    expect([at(50_000), at(49_025), at(49_024), at(50_975), at(50_976), at(50_000, 90)]).toEqual([false, false, true, false, true, true]);
    expect(segmentBandCanvasNeedsRepaint(null, { scrollLeftPx: 0, viewportWidthPx: 1, timelineWidthPx: 1, heightPx: 1 })).toBe(true);
    const atStart = { leftPx: 0, widthPx: 4000, bufferPx: 1500, heightPx: 100 };
    expect(segmentBandCanvasNeedsRepaint(atStart, { scrollLeftPx: 0, viewportWidthPx: 1000, timelineWidthPx: 100_000, heightPx: 100 })).toBe(false);
  });
});

describe("segment bands", () => {
  test("with 250 segments only those in the canvas window are painted", () => {
    const rec = recordingContext();
    const win = computeSegmentBandCanvasWindow({ scrollLeftPx: 12_000, viewportWidthPx: 1000, timelineWidthPx: 25_000 });
    drawWaveformSegmentBands({ ...base, ctx: rec.ctx, segments: back(250, 1), scrollLeftPx: win.leftPx, viewportWidthPx: win.widthPx, timelineWidthPx: 25_000, durationSec: 250 });
    const starts = rec.fills.filter((f) => f.style !== "border").map((f) => Math.round((f.x + win.leftPx) / 100));
    // The window 10,500..14,500 px holds the segments of 105..145 s (both edge ones touch it).
    expect(starts[0]).toBe(104);
    expect(starts[starts.length - 1]).toBe(145);
    expect(starts).toHaveLength(42);
  });

  test("abutting bands share one separator at each right edge; a gap after an unpainted neighbour gets a left edge", () => {
    const rec = recordingContext();
    drawWaveformSegmentBands({ ...base, ctx: rec.ctx, segments: back(3, 2), skipIndices: [0] });
    const borders = rec.fills.filter((f) => f.style === "border").map((f) => f.x);
    expect(borders).toEqual([399, 200, 599]);
  });

  test("fills follow selection, low confidence and the playhead; frozen bands get the hatch and no selection wash", () => {
    const rec = recordingContext();
    const segments = back(5, 2, (i) => ({ low_confidence: i === 3, frozen: i === 4 }));
    drawWaveformSegmentBands({ ...base, ctx: rec.ctx, segments, selectedIdx: 1, playheadSec: 1, selectedIndices: [1] });
    expect(rec.fills.filter((f) => f.style !== "border").map((f) => f.style)).toEqual(["visited", "sel", "idle", "low", "idle"]);
    expect(rec.strokes()).toBe(1);
    const multi = resolveWaveformSegmentFillState(2, { selectedIdx: 1, selectedIndices: [1, 2] });
    expect(multi).toEqual({ selected: false, inSelection: true, multiSelectActive: true });
    expect(resolveWaveformSegmentFillState(3, { selectedIdx: 1, selectionLo: 1, selectionHi: 3, selectionCount: 3 }).inSelection).toBe(true);
  });

  test("whole-track placeholders are left out of the fills; a frozen one still shows its hatch; a list filter hides the rest", () => {
    const segments: BandSegment[] = [{ start_sec: 0, end_sec: 10, frozen: true }, ...back(2, 2)];
    const dominant = selectPackableSegmentIndices(segments, 10).dominantSpanIndices;
    expect(dominant).toEqual([0]);
    const rec = recordingContext();
    drawWaveformSegmentBands({ ...base, ctx: rec.ctx, segments, dominantIndices: dominant, listVisibleIndexSet: new Set([1]) });
    expect(rec.fills.filter((f) => f.style !== "border").map((f) => f.x)).toEqual([0]);
    expect(rec.strokes()).toBe(1);
  });

  test.each([
    [{ start_sec: 0, end_sec: 95, kind: "speech" as const }, 100, false],
    [{ start_sec: 0, end_sec: 90, kind: null }, 100, true],
    [{ start_sec: 0, end_sec: 1, kind: "placeholder" as const }, 100, true],
    [{ start_sec: 0, end_sec: 90, kind: null }, 0, false],
  ])("placeholder rule %#", (segment, duration, placeholder) => expect(isPlaceholderSegment(segment, duration)).toBe(placeholder));

  test("the visited frontier is the last segment whose start the playhead passed by more than 0.04 s", () => {
    const segments = back(4, 2);
    expect([0.03, 0.05, 4.04, 4.05, Number.NaN].map((t) => resolveVisitedSegmentIndexAtPlayhead(segments, t))).toEqual([-1, 0, 1, 2, -1]);
  });

  test("dirty mode clears and repaints only the given segments", () => {
    const rec = recordingContext();
    drawWaveformSegmentBands({ ...base, ctx: rec.ctx, segments: back(5, 2), dirtyIndices: [2] });
    expect(rec.clears).toEqual([[400, 0, 200, 100]]);
    expect(rec.fills.filter((f) => f.style !== "border").map((f) => f.x)).toEqual([400]);
  });
});
