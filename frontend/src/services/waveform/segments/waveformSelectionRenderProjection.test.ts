import { describe, expect, test } from "vitest";
import { resolveWaveformSelectionChromeView, resolveWaveformSelectionRenderProjection } from "./waveformSelectionRenderProjection";

const range = (lo: number, hi: number) => new Set(Array.from({ length: hi - lo + 1 }, (_, i) => lo + i));
const root = (...indices: number[]) => {
  const el = document.createElement("div");
  for (const i of indices) {
    const r = document.createElement("div");
    r.setAttribute("data-segment-idx", String(i));
    el.append(r);
  }
  return el;
};

describe("selection render projection", () => {
  test("100 contiguous segments: the primary and both ends become elements, the rest stay on the canvas", () => {
    const view = resolveWaveformSelectionChromeView({ primaryIdx: 50, selectedSet: range(10, 109) }, 0, 200);
    const p = resolveWaveformSelectionRenderProjection(200, view, -1, root(50, 10, 109));
    expect(p.overlayInteractiveIndices.sort((a, b) => a - b)).toEqual([10, 50, 109]);
    expect([...p.canvasSkipIndexSet].sort((a, b) => a - b)).toEqual([10, 50, 109]);
    expect(p.fallbackTargetIdx).toBe(-1);
  });

  test("a small contiguous selection shows every member", () => {
    const view = resolveWaveformSelectionChromeView({ primaryIdx: 3, selectedSet: range(2, 5) }, 0, 10);
    expect(resolveWaveformSelectionRenderProjection(10, view, -1, root(2, 3, 4, 5)).overlayInteractiveIndices.sort()).toEqual([2, 3, 4, 5]);
  });

  test("until its element exists the primary is painted by the canvas (the fallback target)", () => {
    const view = resolveWaveformSelectionChromeView({ primaryIdx: 4, selectedSet: new Set([4]) }, 0, 10);
    const p = resolveWaveformSelectionRenderProjection(10, view, -1, root());
    expect(p.overlayInteractiveIndices).toEqual([4]);
    expect(p.canvasSkipIndexSet.has(4)).toBe(false);
    expect(p.fallbackTargetIdx).toBe(4);
  });

  test("the dragged segment joins the elements; indices outside the list are dropped", () => {
    const view = resolveWaveformSelectionChromeView({ primaryIdx: -1, selectedSet: new Set() }, 1, 5);
    const p = resolveWaveformSelectionRenderProjection(5, view, 3, root(1, 3));
    expect(p.overlayInteractiveIndices).toEqual([1, 3]);
    expect(resolveWaveformSelectionRenderProjection(2, view, 7, root()).overlayInteractiveIndices).toEqual([1]);
  });

  test("the view falls back to the host's selected index without an editor projection", () => {
    expect(resolveWaveformSelectionChromeView({ primaryIdx: -1, selectedSet: new Set() }, 2, 5)).toMatchObject({ selectedIdx: 2, selectionCount: 1 });
    expect(resolveWaveformSelectionChromeView({ primaryIdx: 1, selectedSet: new Set([1, 3]) }, 2, 5)).toMatchObject({ selectedIdx: 1, selectionLo: 1, selectionHi: 3, isContiguousSelection: false });
  });
});
