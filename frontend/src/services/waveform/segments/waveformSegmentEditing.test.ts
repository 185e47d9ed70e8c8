import { describe, expect, test } from "vitest";
import { finalizeSegmentOverlayBoundsEat } from "./segmentGapPolicy";
import { computeSegmentLassoOutcome } from "./segmentSelection";
import { collectSegmentSnapTargets, segmentSnapThresholdSec, snapSegmentTimeSec } from "./segmentTimeSnap";
import { clampSegmentTimeBounds, resolveSegmentBoundsAt, segmentOverlayGeometry } from "./waveformSegmentBounds";
import {
  computeSegmentHitBox,
  resolveSegmentGrabMode,
  resolveSegmentIndexAtWaveformPointer,
  segmentEdgeZonePx,
  segmentHitBoxAt,
} from "./waveformSegmentHitGeometry";

const seg = (start_sec: number, end_sec: number, extra: Record<string, unknown> = {}) => ({ start_sec, end_sec, ...extra });

describe("hit boxes and grab zones", () => {
  test("a 12 px segment with free space gets a 24 px box, 8 px edges and an 8 px middle", () => {
    // 1000 px per 100 s: 1.2 s is 12 px.
    const hit = segmentHitBoxAt([seg(10, 11.2)], 0, 1000, 100);
    expect(hit.widthPx).toBeCloseTo(24);
    expect(hit.leftPx).toBeCloseTo(94);
    expect(segmentEdgeZonePx(hit.widthPx)).toBe(8);
    expect(resolveSegmentGrabMode(hit.leftPx + 8, hit)).toBe("resize-start");
    expect(resolveSegmentGrabMode(hit.leftPx + 12, hit)).toBe("move");
    expect(resolveSegmentGrabMode(hit.leftPx + 16, hit)).toBe("resize-end");
  });

  test.each([
    [30, 8],
    [16, 8],
    [10, 3],
    [2, 1],
  ])("a %i px box has %i px edges", (w, edge) => expect(segmentEdgeZonePx(w)).toBe(edge));

  test("a wide segment keeps its own box", () => {
    expect(computeSegmentHitBox({ leftPx: 100, widthPx: 30 }, { timelineWidthPx: 1000 })).toEqual({ leftPx: 100, widthPx: 30 });
  });

  test("neighbours cut a narrow box at the middle of each gap, never below the painted box", () => {
    expect(computeSegmentHitBox({ leftPx: 100, widthPx: 4 }, { timelineWidthPx: 1000, prevPaintedEndPx: 96, nextPaintedStartPx: 108 })).toEqual({ leftPx: 98, widthPx: 8 });
    expect(computeSegmentHitBox({ leftPx: 100, widthPx: 4 }, { timelineWidthPx: 1000, prevPaintedEndPx: 104, nextPaintedStartPx: 100 })).toEqual({ leftPx: 100, widthPx: 4 });
  });

  test("a widened box stays on the timeline", () => {
    expect(computeSegmentHitBox({ leftPx: 0, widthPx: 4 }, { timelineWidthPx: 1000 })).toEqual({ leftPx: 0, widthPx: 24 });
    expect(computeSegmentHitBox({ leftPx: 996, widthPx: 4 }, { timelineWidthPx: 1000 })).toEqual({ leftPx: 976, widthPx: 24 });
  });

  test("two 5 px segments 6 px apart: a press in the gap picks the nearer one", () => {
    // 1000 px per 100 s: segments at 100..105 px and 111..116 px.
    const segments = [seg(10, 10.5), seg(11.1, 11.6)];
    const at = (px: number) => resolveSegmentIndexAtWaveformPointer({ pointerTimeSec: px / 10, localY: 5, layoutHeightPx: 100, segments, durationSec: 100, timelineWidthPx: 1000, primaryIdx: -1 });
    expect(at(107)).toBe(0);
    expect(at(109)).toBe(1);
    expect(at(130)).toBe(-1);
  });

  test("the blank-shell hit test: height, placeholders, the filter and who wins among overlaps", () => {
    const segments = [seg(0, 95, { kind: "placeholder" }), seg(10, 20), seg(15, 25), seg(30, 40)];
    const base = { localY: 5, layoutHeightPx: 100, segments, durationSec: 100, timelineWidthPx: 1000, primaryIdx: -1 };
    expect(resolveSegmentIndexAtWaveformPointer({ ...base, pointerTimeSec: 5 })).toBe(-1);
    expect(resolveSegmentIndexAtWaveformPointer({ ...base, pointerTimeSec: 17 })).toBe(2);
    expect(resolveSegmentIndexAtWaveformPointer({ ...base, pointerTimeSec: 17, primaryIdx: 1 })).toBe(1);
    expect(resolveSegmentIndexAtWaveformPointer({ ...base, pointerTimeSec: 17, visibleIndexSet: new Set([1, 3]) })).toBe(1);
    expect(resolveSegmentIndexAtWaveformPointer({ ...base, pointerTimeSec: 35, localY: 101 })).toBe(-1);
    expect(resolveSegmentIndexAtWaveformPointer({ ...base, pointerTimeSec: 35, timelineWidthPx: 0 })).toBe(3);
  });
});

describe("snapping", () => {
  test("threshold of 8 px: 0.4 s at 2,000 px per 100 s, 0.1 s without a timeline", () => {
    expect(segmentSnapThresholdSec(2000, 100)).toBeCloseTo(0.4);
    expect(segmentSnapThresholdSec(0, 100)).toBe(0.1);
  });

  test("targets: the ends, the playhead and other segments' edges, without the dragged one", () => {
    expect(collectSegmentSnapTargets([seg(1, 2), seg(2, 3.5), seg(5, 6)], { durationSec: 10, playheadSec: 4.0004, excludeIdx: 2 })).toEqual([0, 1, 2, 3.5, 4, 10]);
    expect(collectSegmentSnapTargets([], { durationSec: 0, playheadSec: -1 })).toEqual([0]);
  });

  test("an edge 3 px from another start snaps onto it; none when nothing is in reach", () => {
    const targets = [0, 20, 100];
    expect(snapSegmentTimeSec(20.15, targets, 0.4)).toBe(20);
    expect(snapSegmentTimeSec(20.5, targets, 0.4)).toBe(20.5);
    // Strictly closer: exactly at the threshold stays.
    expect(snapSegmentTimeSec(20.5, targets, 0.5)).toBe(20.5);
    expect(snapSegmentTimeSec(1, [0.8, 1.2], 0.4)).toBe(0.8);
  });
});

describe("bounds and the neighbour rule", () => {
  test.each([
    [10.0004, 10.02, 60, 10, 10.05],
    [-1, 5, 60, 0, 5],
    [58, 70, 60, 58, 60],
    [5, 2, 60, 2, 5],
  ])("clampSegmentTimeBounds(%f, %f, %f)", (a, b, d, s, e) => expect(clampSegmentTimeBounds(a, b, d)).toEqual({ startSec: s, endSec: e }));

  test("overlay geometry is the ratio projection with minimum sizes", () => {
    expect(segmentOverlayGeometry(10, 20, 1000, 100, 10)).toEqual({ leftPx: 100, widthPx: 100, topPx: 0, heightPx: 20 });
    expect(segmentOverlayGeometry(10, 10.05, 1000, 100, 200).widthPx).toBe(2);
  });

  const list = [seg(0, 2), seg(2, 4), seg(4, 4.3), seg(4.3, 8)];
  const base = { segments: list, snapTargets: [] as number[], snapThresholdSec: 0.1, snapEnabled: false, durationSec: 10 };

  test("dragging the end over a short next segment eats it and pushes the one after", () => {
    const r = finalizeSegmentOverlayBoundsEat({ ...base, bounds: { startSec: 2, endSec: 4.5 }, mode: "resize-end", activeIdx: 1 });
    expect(r).toEqual({ active: { startSec: 2, endSec: 4.5 }, neighborPatches: [{ idx: 3, startSec: 4.5, endSec: 8 }], deleteIndices: [2] });
  });

  test("dragging the start back pushes the previous end", () => {
    const r = finalizeSegmentOverlayBoundsEat({ ...base, bounds: { startSec: 1.5, endSec: 4 }, mode: "resize-start", activeIdx: 1 });
    expect(r?.neighborPatches).toEqual([{ idx: 0, startSec: 0, endSec: 1.5 }]);
    expect(r?.deleteIndices).toEqual([]);
  });

  test("a move stays between its neighbours with its span", () => {
    const r = finalizeSegmentOverlayBoundsEat({ ...base, bounds: { startSec: 3.9, endSec: 4.2 }, mode: "move", activeIdx: 2 });
    expect(r?.active).toEqual({ startSec: 4, endSec: 4.3 });
  });

  test("a span below the minimum is refused; snapping can be switched off", () => {
    expect(finalizeSegmentOverlayBoundsEat({ ...base, bounds: { startSec: 2, endSec: 2.02 }, mode: "resize-end", activeIdx: 1, durationSec: 0.04 })).toBeNull();
    const snapped = { ...base, snapTargets: [0, 2, 4, 4.3, 8, 10], snapThresholdSec: 0.4, snapEnabled: true };
    expect(finalizeSegmentOverlayBoundsEat({ ...snapped, bounds: { startSec: 4.3, endSec: 7.85 }, mode: "resize-end", activeIdx: 3 })?.active.endSec).toBe(8);
    expect(finalizeSegmentOverlayBoundsEat({ ...snapped, snapEnabled: false, bounds: { startSec: 4.3, endSec: 7.85 }, mode: "resize-end", activeIdx: 3 })?.active.endSec).toBe(7.85);
  });

  test("the draft-aware bounds reader", () => {
    const draft = { idx: 1, startSec: 2, endSec: 4.5, neighborPatches: [{ idx: 3, startSec: 4.5, endSec: 8 }], pendingDeleteIndices: [2] };
    expect(resolveSegmentBoundsAt(list, 1, draft)).toEqual({ startSec: 2, endSec: 4.5 });
    expect(resolveSegmentBoundsAt(list, 2, draft)).toBeNull();
    expect(resolveSegmentBoundsAt(list, 3, draft)).toEqual({ startSec: 4.5, endSec: 8 });
    expect(resolveSegmentBoundsAt(list, 0, null)).toEqual({ startSec: 0, endSec: 2 });
  });
});

describe("lasso", () => {
  const list = [seg(0, 1), seg(2, 3), seg(4, 5), seg(6, 7), seg(0, 100, { kind: "placeholder" })];
  test("adds the overlapped segments to the kept selection; the first new hit is primary", () => {
    expect(computeSegmentLassoOutcome(list, 6.5, 2.5, 100, [0, 2])).toEqual({ indices: [0, 1, 2, 3], hitCount: 3, mode: "select", primaryIdx: 1 });
  });
  test("over blank waveform it creates; the filter hides segments from it", () => {
    expect(computeSegmentLassoOutcome(list, 1.2, 1.8, 100, []).mode).toBe("create");
    expect(computeSegmentLassoOutcome(list, 2.5, 4.5, 100, [], new Set([2])).indices).toEqual([2]);
  });
});
