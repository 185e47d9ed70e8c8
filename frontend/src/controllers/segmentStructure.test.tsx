import { act, renderHook } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import type { SegmentDto } from "../ipc/projectTypes";
import { STRUCTURE_FROZEN_REFUSAL, SPLIT_AT_SEGMENT_EDGE, SPLIT_NO_TARGET } from "../services/editor/segmentStructureEdits";
import { segmentFixture } from "../test/fixtures";
import { BOUNDS_FROZEN_REFUSAL, useSegmentStructureController, type SegmentStructureDeps } from "./useSegmentStructureController";

const seg = (i: number, text: string, extra: Partial<SegmentDto> = {}) => segmentFixture(`u${i}`, i * 2, i * 2 + 2, { idx: i, text, ...extra });

// The list-only path: no editor view is registered.
function setup(list: SegmentDto[], over: Partial<SegmentStructureDeps> = {}) {
  const state = { list, errors: [] as string[], undoPoints: 0, selected: -1 };
  const deps: SegmentStructureDeps = {
    busy: false,
    publish: { getCurrentSegmentsSnapshot: () => state.list, publishStructure: (next) => (state.list = typeof next === "function" ? next(state.list) : next) },
    pushUndo: () => void (state.undoPoints += 1),
    setError: (t) => void state.errors.push(t),
    flushSegmentTextDrafts: vi.fn(),
    selectedIdxRef: { current: 1 },
    collapseSelectionTo: (i) => void (state.selected = i),
    readPlayheadSec: () => 3,
    remapPlayback: vi.fn(),
    ...over,
  };
  const { result } = renderHook(() => useSegmentStructureController(deps));
  return { state, result };
}

describe("structure edits without an editor", () => {
  test("a split at the playhead selects the right half after one undo point", () => {
    const { state, result } = setup([seg(0, "ab"), seg(1, "一二三四")]);
    act(() => result.current.splitAtPlayhead());
    expect(state.list.map((s) => [s.text, s.start_sec, s.end_sec])).toEqual([
      ["ab", 0, 2],
      ["一二", 2, 3],
      ["三四", 3, 4],
    ]);
    expect(state.undoPoints).toBe(1);
    expect(state.selected).toBe(2);
  });

  test("refusals change nothing and say why", () => {
    const { state, result } = setup([seg(0, "甲"), seg(1, "乙", { frozen: true }), seg(2, "丙")], { readPlayheadSec: () => Number.NaN });
    act(() => result.current.mergeWithNextAt(0));
    act(() => result.current.deleteSegmentIndices([1, 2]));
    act(() => result.current.splitAtPlayhead());
    expect(state.errors).toEqual([STRUCTURE_FROZEN_REFUSAL, STRUCTURE_FROZEN_REFUSAL, SPLIT_NO_TARGET]);
    expect(state.list.length).toBe(3);
    expect(state.undoPoints).toBe(0);
  });

  test("deleting segments with text asks first; blank ones go at once", () => {
    const { state, result } = setup([seg(0, "甲"), seg(1, " \n "), seg(2, "丙")]);
    act(() => result.current.requestDeleteSegmentAt(1));
    expect(state.list.map((s) => s.uid)).toEqual(["u0", "u2"]);
    act(() => result.current.requestDeleteSelection(0, 1));
    expect(result.current.pendingDelete).toEqual({ kind: "range", lo: 0, hi: 1 });
    expect(result.current.pendingDeleteCount).toBe(2);
    act(() => result.current.confirmDeleteSegment());
    expect(state.list).toEqual([]);
    expect(result.current.pendingDelete).toBeNull();
  });

  test("inserting a drawn range fits it into the gap and selects it", () => {
    const { state, result } = setup([seg(0, "甲"), seg(3, "丙")]);
    let at: number | null = null;
    act(() => void (at = result.current.insertSegmentFromTimeRange(1.8, 4.5, 10)));
    expect(at).toBe(1);
    expect(state.list.map((s) => [s.start_sec, s.end_sec, s.text_stage])).toEqual([
      [0, 2, "auto_transcribe"],
      [2, 4.5, "manual_transcribe"],
      [6, 8, "auto_transcribe"],
    ]);
    act(() => void result.current.insertSegmentFromTimeRange(0.5, 1.5, 10));
    expect(state.errors.at(-1)).toBe("选区与已有语段重叠，或空隙不足以容纳新语段。");
  });

  test("playback follows splits, merges and deletes to the new list, not inserts or refusals", () => {
    const remapPlayback = vi.fn();
    const { state, result } = setup([seg(0, "甲"), seg(1, "一二三四"), seg(2, "丙", { frozen: true })], { remapPlayback });
    act(() => result.current.splitAtPlayhead());
    expect(remapPlayback).toHaveBeenLastCalledWith(3, state.list);
    expect(state.list.length).toBe(4);
    act(() => result.current.mergeWithNextAt(1));
    expect(remapPlayback).toHaveBeenLastCalledWith(3, state.list);
    expect(state.list.length).toBe(3);
    act(() => result.current.mergeWithNextAt(1));
    act(() => result.current.deleteSegmentIndices([0]));
    expect(remapPlayback).toHaveBeenCalledTimes(3);
    expect(remapPlayback.mock.calls[2][1].map((x: SegmentDto) => x.uid)).toEqual(state.list.map((x) => x.uid));
    act(() => void result.current.insertSegmentFromTimeRange(0, 1.5, 10));
    expect(state.list.length).toBe(3);
    expect(remapPlayback).toHaveBeenCalledTimes(3);
  });

  test("a playhead on a segment's start (a row click puts it there) lies in that segment; the split there is refused as at its edge", () => {
    const { state, result } = setup([seg(0, "甲乙"), seg(1, "丙丁")], { readPlayheadSec: () => 2 });
    act(() => result.current.splitAtPlayhead());
    act(() => result.current.splitAtPlayhead(0));
    expect(state.errors).toEqual([SPLIT_AT_SEGMENT_EDGE, SPLIT_AT_SEGMENT_EDGE]);
    expect(state.list.length).toBe(2);
  });
});

describe("after a split or merge", () => {
  test("a split at the pointer keeps the playhead's half selected when the playhead lies in the edited segment", () => {
    // Segment 1 spans 2..4 s; the playhead is at 3 s, the split at 3.5 s.
    const { state, result } = setup([seg(0, "ab"), seg(1, "一二三四")]);
    act(() => result.current.splitAtPlayhead(3.5));
    expect(state.list.map((s) => [s.start_sec, s.end_sec])).toEqual([
      [0, 2],
      [2, 3.5],
      [3.5, 4],
    ]);
    expect(state.selected).toBe(1);
  });

  test("with the playhead outside the edited span the edit's own index stays selected", () => {
    const { state, result } = setup([seg(0, "ab"), seg(1, "一二"), seg(2, "三四")], { readPlayheadSec: () => 1 });
    act(() => result.current.mergeWithNextAt(1));
    expect(state.list.length).toBe(2);
    expect(state.selected).toBe(1);
  });
});

describe("bounds from a waveform drag", () => {
  test("one undo point, the new bounds, pushed neighbours and eaten ones removed", () => {
    const { state, result } = setup([seg(0, "甲"), seg(1, "乙"), seg(2, "丙"), seg(3, "丁")]);
    let ok = false;
    act(() => void (ok = result.current.updateSegmentBounds(1, 2, 5.5, "commit", { neighborPatches: [{ idx: 3, startSec: 5.5, endSec: 8 }], deleteIndices: [2] })));
    expect(ok).toBe(true);
    expect(state.list.map((s) => [s.uid, s.start_sec, s.end_sec, s.idx])).toEqual([
      ["u0", 0, 2, 0],
      ["u1", 2, 5.5, 1],
      ["u3", 5.5, 8, 2],
    ]);
    expect(state.undoPoints).toBe(1);
    expect(state.selected).toBe(1);
  });

  test("without patches the bounds stay between the neighbours", () => {
    const { state, result } = setup([seg(0, "甲"), seg(1, "乙"), seg(2, "丙")]);
    act(() => void result.current.updateSegmentBounds(1, 1.5, 4.5));
    expect([state.list[1].start_sec, state.list[1].end_sec]).toEqual([2, 4]);
    act(() => void result.current.updateSegmentBounds(1, 2.5, 3.2));
    expect([state.list[1].start_sec, state.list[1].end_sec]).toEqual([2.5, 3.2]);
  });

  test("frozen segments, too short spans and unchanged bounds are refused", () => {
    const { state, result } = setup([seg(0, "甲"), seg(1, "乙", { frozen: true }), seg(2, "丙")]);
    const results: boolean[] = [];
    act(() => void results.push(result.current.updateSegmentBounds(1, 2, 3)));
    act(() => void results.push(result.current.updateSegmentBounds(0, 0, 2.5, "commit", { deleteIndices: [1] })));
    act(() => void results.push(result.current.updateSegmentBounds(0, 0, 0.04)));
    act(() => void results.push(result.current.updateSegmentBounds(2, 4.0003, 6)));
    act(() => void results.push(result.current.updateSegmentBounds(1, 2, 3, "live")));
    expect(results).toEqual([false, false, false, false, false]);
    expect(state.errors).toEqual([BOUNDS_FROZEN_REFUSAL, BOUNDS_FROZEN_REFUSAL]);
    expect(state.undoPoints).toBe(0);
  });
});
