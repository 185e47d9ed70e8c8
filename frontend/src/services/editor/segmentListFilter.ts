// The segment list filter (stages, notes, frozen): its predicate, the projections the editor, the list
// panel and the waveform read, its stored form, the menu trigger label, and the next visible segment
// for keyboard navigation. The filter only hides rows; it never changes the list or what a save sends.
import type { SegmentDto, TextStage } from "../../ipc/projectTypes";
import { readStorageJson, removeStorage, writeStorage } from "../../utils/safeStorage";
import { createModuleStore } from "../shared/createModuleStore";
import { segmentHasAnnotation } from "./segmentAnnotation";
import { normalizeSegmentTextStage, TEXT_STAGES } from "./segmentStages";

export const SEGMENT_LIST_FILTER_STORAGE_KEY = "kerno.editor.segmentListFilter.v1";

export type AnnotationFilter = "all" | "with" | "without";
export type FrozenFilter = "all" | "frozen" | "unfrozen";
export type SegmentListFilterState = {
  stages: Record<TextStage, boolean>;
  annotation: AnnotationFilter;
  frozen: FrozenFilter;
};

export type SegmentListFilterProjection = {
  indices: number[];
  visibleSet?: ReadonlySet<number>;
  displayPositionByIndex?: ReadonlyMap<number, number>;
  isTrueSubset: boolean;
};

export type SegmentListFilterNavState = {
  active: boolean;
  indices: number[];
  displayPositionByIndex?: ReadonlyMap<number, number>;
  visibleSet?: ReadonlySet<number>;
};

export type SegmentFilterInput = { stage: unknown; frozen: boolean; hasAnnotation: boolean };

export const FILTER_CHOICE_ALL_LABEL = "全部";

export function resetSegmentListFilter(): SegmentListFilterState {
  const stages = Object.fromEntries(TEXT_STAGES.map((s) => [s, true])) as Record<TextStage, boolean>;
  return { stages, annotation: "all", frozen: "all" };
}

const enabledStageCount = (filter: SegmentListFilterState) => TEXT_STAGES.filter((s) => filter.stages[s]).length;

export function isDefaultSegmentListFilter(filter: SegmentListFilterState): boolean {
  return enabledStageCount(filter) === TEXT_STAGES.length && filter.annotation === "all" && filter.frozen === "all";
}

export function toggleSegmentStageFilter(filter: SegmentListFilterState, stage: TextStage): SegmentListFilterState {
  return { ...filter, stages: { ...filter.stages, [stage]: !filter.stages[stage] } };
}

export function segmentMatchesListFilterInput(input: SegmentFilterInput, filter: SegmentListFilterState): boolean {
  if (!filter.stages[normalizeSegmentTextStage(input.stage)]) return false;
  if (filter.annotation === "with" && !input.hasAnnotation) return false;
  if (filter.annotation === "without" && input.hasAnnotation) return false;
  if (filter.frozen === "frozen" && !input.frozen) return false;
  if (filter.frozen === "unfrozen" && input.frozen) return false;
  return true;
}

export function computeFilteredSegmentIndices(list: readonly SegmentDto[], filter: SegmentListFilterState): number[] {
  const out: number[] = [];
  list.forEach((s, i) => {
    if (segmentMatchesListFilterInput({ stage: s.text_stage, frozen: Boolean(s.frozen), hasAnnotation: segmentHasAnnotation(s) }, filter)) out.push(i);
  });
  return out;
}

export function deriveSegmentListFilterProjection(indices: readonly number[], count: number, active: boolean): SegmentListFilterProjection {
  if (!active) return { indices: [...indices], isTrueSubset: false };
  return {
    indices: [...indices],
    visibleSet: new Set(indices),
    displayPositionByIndex: new Map(indices.map((idx, pos) => [idx, pos])),
    isTrueSubset: count > 0 && indices.length < count,
  };
}

export function resolveTranscriptFilterVisibleSet(active: boolean, indices: readonly number[], count: number): ReadonlySet<number> | undefined {
  if (!active || indices.length >= count) return undefined;
  return new Set(indices);
}

const CHOICES = { annotation: ["all", "with", "without"], frozen: ["all", "frozen", "unfrozen"] } as const;

export function readStoredSegmentListFilter(): SegmentListFilterState {
  const fallback = resetSegmentListFilter();
  const raw = readStorageJson(SEGMENT_LIST_FILTER_STORAGE_KEY);
  if (typeof raw !== "object" || raw === null) return fallback;
  const stored = raw as { stages?: unknown; annotation?: unknown; frozen?: unknown };
  if (typeof stored.stages !== "object" || stored.stages === null) return fallback;
  const stages = stored.stages as Record<string, unknown>;
  if (!TEXT_STAGES.some((s) => typeof stages[s] === "boolean")) return fallback;
  return {
    stages: Object.fromEntries(TEXT_STAGES.map((s) => [s, typeof stages[s] === "boolean" ? stages[s] : true])) as Record<TextStage, boolean>,
    annotation: (CHOICES.annotation as readonly unknown[]).includes(stored.annotation) ? (stored.annotation as AnnotationFilter) : "all",
    frozen: (CHOICES.frozen as readonly unknown[]).includes(stored.frozen) ? (stored.frozen as FrozenFilter) : "all",
  };
}

export function writeStoredSegmentListFilter(filter: SegmentListFilterState): void {
  if (isDefaultSegmentListFilter(filter)) removeStorage(SEGMENT_LIST_FILTER_STORAGE_KEY);
  else writeStorage(SEGMENT_LIST_FILTER_STORAGE_KEY, JSON.stringify({ stages: filter.stages, annotation: filter.annotation, frozen: filter.frozen }));
}

export function formatSegmentListFilterTriggerLabel(filter: SegmentListFilterState, filteredCount?: number, totalCount?: number): string {
  const parts: string[] = [];
  const enabled = enabledStageCount(filter);
  if (enabled < TEXT_STAGES.length) parts.push(`阶段 ${enabled}/${TEXT_STAGES.length}`);
  if (filter.annotation !== "all") parts.push(filter.annotation === "with" ? "有备注" : "无备注");
  if (filter.frozen !== "all") parts.push(filter.frozen === "frozen" ? "已冻结" : "未冻结");
  if (filteredCount !== undefined && totalCount !== undefined && totalCount > 0 && filteredCount < totalCount) parts.push(`${filteredCount}/${totalCount}`);
  return parts.length === 0 ? "筛选" : `筛选 · ${parts.join(" · ")}`;
}

export function resolveEffectiveFilteredIndices(nav: SegmentListFilterNavState | null | undefined, count: number): number[] | undefined {
  if (!nav?.active) return undefined;
  if (nav.indices.length === 0) return [];
  if (nav.indices.length >= count) return undefined;
  return nav.indices;
}

export function resolveAdjacentVisibleSegmentIdx(
  index: number,
  direction: -1 | 1,
  count: number,
  indices: readonly number[] | undefined,
  displayPositionByIndex?: ReadonlyMap<number, number>,
): number | undefined {
  if (count <= 0 || index < 0) return undefined;
  if (indices === undefined) {
    const next = index + direction;
    return next >= 0 && next < count ? next : undefined;
  }
  if (indices.length === 0) return undefined;
  const position = displayPositionByIndex ? displayPositionByIndex.get(index) : indices.indexOf(index);
  if (position === undefined || position < 0) {
    if (direction > 0) return indices.find((i) => i > index);
    return [...indices].reverse().find((i) => i < index);
  }
  return indices[position + direction];
}

export function resolveKeyboardAdvanceTarget(
  selectedIdx: number,
  direction: -1 | 1,
  count: number,
  nav?: SegmentListFilterNavState | null,
): number | undefined {
  const indices = resolveEffectiveFilteredIndices(nav, count);
  return resolveAdjacentVisibleSegmentIdx(selectedIdx, direction, count, indices, indices ? nav?.displayPositionByIndex : undefined);
}

export function isSegmentListFilterHidingPrimary(nav: SegmentListFilterNavState | null | undefined, primaryIdx: number | null, count: number): boolean {
  if (!nav?.active || primaryIdx === null || primaryIdx < 0) return false;
  if (nav.visibleSet) return nav.visibleSet.size < count && !nav.visibleSet.has(primaryIdx);
  const indices = resolveEffectiveFilteredIndices(nav, count);
  return indices !== undefined && !indices.includes(primaryIdx);
}

// What the list panel publishes for keyboard navigation; the confirm-advance queue reads it.
export const segmentListFilterNavStore = createModuleStore<SegmentListFilterNavState>(() => ({ active: false, indices: [] }));
