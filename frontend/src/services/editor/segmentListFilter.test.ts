import { beforeEach, describe, expect, test } from "vitest";
import { segmentFixture as seg } from "../../test/fixtures";
import {
  computeFilteredSegmentIndices,
  formatSegmentListFilterTriggerLabel,
  isSegmentListFilterHidingPrimary,
  readStoredSegmentListFilter,
  resetSegmentListFilter,
  resolveAdjacentVisibleSegmentIdx,
  resolveEffectiveFilteredIndices,
  resolveKeyboardAdvanceTarget,
  SEGMENT_LIST_FILTER_STORAGE_KEY,
  toggleSegmentStageFilter,
  writeStoredSegmentListFilter,
} from "./segmentListFilter";

beforeEach(() => localStorage.clear());

describe("stored filter", () => {
  test("stages {finalized: false} alone restore a filter with only that stage off", () => {
    localStorage.setItem(SEGMENT_LIST_FILTER_STORAGE_KEY, JSON.stringify({ stages: { finalized: false } }));
    const filter = readStoredSegmentListFilter();
    expect(filter.stages).toEqual({ auto_transcribe: true, ai_revised: true, manual_transcribe: true, first_proof: true, finalized: false });
    expect([filter.annotation, filter.frozen]).toEqual(["all", "all"]);
  });

  test.each([
    ["not JSON", "{"],
    ["no stages", JSON.stringify({ annotation: "with" })],
    ["no known stage as a boolean", JSON.stringify({ stages: { finalized: "no", other: false } })],
  ])("%s reads as the default", (_name, raw) => {
    localStorage.setItem(SEGMENT_LIST_FILTER_STORAGE_KEY, raw);
    expect(readStoredSegmentListFilter()).toEqual(resetSegmentListFilter());
  });

  test("unknown choices read as all; switching every stage on again removes the key", () => {
    localStorage.setItem(SEGMENT_LIST_FILTER_STORAGE_KEY, JSON.stringify({ stages: { ai_revised: false }, annotation: "maybe", frozen: "frozen" }));
    const filter = readStoredSegmentListFilter();
    expect([filter.annotation, filter.frozen]).toEqual(["all", "frozen"]);
    writeStoredSegmentListFilter({ ...toggleSegmentStageFilter(filter, "ai_revised"), frozen: "all" });
    expect(localStorage.getItem(SEGMENT_LIST_FILTER_STORAGE_KEY)).toBeNull();
  });
});

describe("predicate and label", () => {
  const list = [
    seg("a", 0, 1, { text_stage: "finalized" }),
    seg("b", 1, 2, { annotation: " 注 " }),
    seg("c", 2, 3, { annotation: "  ", frozen: true }),
    seg("d", 3, 4, { text_stage: "bogus" as never }),
  ];

  test.each([
    ["finalized off", { stages: { ...resetSegmentListFilter().stages, finalized: false } }, [1, 2, 3]],
    ["with a note", { annotation: "with" as const }, [1]],
    ["without a note", { annotation: "without" as const }, [0, 2, 3]],
    ["frozen", { frozen: "frozen" as const }, [2]],
    ["machine stage off hides unknown stages too", { stages: { ...resetSegmentListFilter().stages, auto_transcribe: false } }, [0]],
  ])("%s", (_name, over, expected) => {
    expect(computeFilteredSegmentIndices(list, { ...resetSegmentListFilter(), ...over })).toEqual(expected);
  });

  test("the trigger label names each narrowing and the counts", () => {
    let filter = toggleSegmentStageFilter(toggleSegmentStageFilter(resetSegmentListFilter(), "finalized"), "ai_revised");
    filter = { ...filter, annotation: "with" };
    expect(formatSegmentListFilterTriggerLabel(filter, 4, 10)).toBe("筛选 · 阶段 3/5 · 有备注 · 4/10");
    expect(formatSegmentListFilterTriggerLabel(resetSegmentListFilter(), 10, 10)).toBe("筛选");
    expect(formatSegmentListFilterTriggerLabel({ ...resetSegmentListFilter(), frozen: "unfrozen" })).toBe("筛选 · 未冻结");
  });
});

describe("navigation under the filter", () => {
  const nav = { active: true, indices: [2, 5, 7] };

  test.each([
    [5, 1, 7],
    [7, 1, undefined],
    [3, 1, 5],
    [3, -1, 2],
    [2, -1, undefined],
  ] as const)("from %i in direction %i gives %s", (from, dir, expected) => {
    expect(resolveKeyboardAdvanceTarget(from, dir, 10, nav)).toBe(expected);
    expect(resolveAdjacentVisibleSegmentIdx(from, dir, 10, nav.indices, new Map([[2, 0], [5, 1], [7, 2]]))).toBe(expected);
  });

  test("a filter matching everything walks the whole list; an empty match goes nowhere", () => {
    expect(resolveEffectiveFilteredIndices({ active: true, indices: [0, 1, 2] }, 3)).toBeUndefined();
    expect(resolveKeyboardAdvanceTarget(1, 1, 3, { active: true, indices: [0, 1, 2] })).toBe(2);
    expect(resolveKeyboardAdvanceTarget(2, 1, 3, undefined)).toBeUndefined();
    expect(resolveKeyboardAdvanceTarget(0, 1, 3, { active: true, indices: [] })).toBeUndefined();
  });

  test("hidden primary", () => {
    expect(isSegmentListFilterHidingPrimary({ ...nav, visibleSet: new Set(nav.indices) }, 3, 10)).toBe(true);
    expect(isSegmentListFilterHidingPrimary(nav, 5, 10)).toBe(false);
    expect(isSegmentListFilterHidingPrimary({ active: false, indices: [] }, 3, 10)).toBe(false);
    expect(isSegmentListFilterHidingPrimary({ active: true, indices: [0, 1], visibleSet: new Set([0, 1]) }, 1, 2)).toBe(false);
  });
});
