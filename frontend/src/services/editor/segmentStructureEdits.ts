// List-only structure edits (the path taken when no editor view is mounted), the frozen-segment
// refusals, and the fitting of a range drawn on the waveform against the existing segments.
import type { SegmentDto } from "../../ipc/projectTypes";
import { createSegmentUid, reindexSegments, roundMs } from "./segmentList";
import { newUserCreatedSegment } from "./segmentStages";
import { buildSplitPair, mergeSegmentRangeRecords, resolveSelectedIdxAfterIndexRemoval, SPLIT_MARGIN_SEC } from "./segmentStructureRecords";

export const STRUCTURE_FROZEN_REFUSAL = "请先解冻语段后再合并、拆分或删除";
export const SPLIT_NO_TARGET = "指针时间不在任一语段内，无法拆分。";
export const SPLIT_TOO_SHORT = "语段太短，无法在该时间拆分。";
export const SPLIT_AT_SEGMENT_EDGE = "指针在语段起点或终点上，请将播放头移到段内要拆分的位置。";
export const MIN_SEGMENT_SPAN_SEC = 0.05;
const OVERLAP_TOLERANCE_SEC = 0.02;

export type StructureEdit = { list: SegmentDto[]; primaryIdx: number };

export const anyFrozen = (list: readonly SegmentDto[], indices: Iterable<number>) => [...indices].some((i) => Boolean(list[i]?.frozen));

// Times within half a millisecond of a segment's start count as on it.
const START_TOLERANCE_SEC = 0.0005;

// The first segment whose [start, end) holds t: a playhead on a segment's start is inside it, and a
// seam belongs to the segment on its right.
export const findSplitTargetIdx = (list: readonly SegmentDto[], t: number) =>
  list.findIndex((s) => t >= Math.min(s.start_sec, s.end_sec) - START_TOLERANCE_SEC && t < Math.max(s.start_sec, s.end_sec));

// Why the segment holding t cannot be split there: too short to split anywhere, or t too near an end.
export const splitRefusalText = (segment: SegmentDto) =>
  Math.abs(segment.end_sec - segment.start_sec) <= 2 * SPLIT_MARGIN_SEC ? SPLIT_TOO_SHORT : SPLIT_AT_SEGMENT_EDGE;

export function splitListAt(list: readonly SegmentDto[], idx: number, t: number): StructureEdit | null {
  const pair = buildSplitPair(list[idx], t);
  return pair ? { list: reindexSegments([...list.slice(0, idx), ...pair, ...list.slice(idx + 1)]), primaryIdx: idx + 1 } : null;
}

export const mergeListRange = (list: readonly SegmentDto[], lo: number, hi: number): StructureEdit => ({
  list: reindexSegments([...list.slice(0, lo), mergeSegmentRangeRecords(list, lo, hi), ...list.slice(hi + 1)]),
  primaryIdx: lo,
});

export function removeListIndices(list: readonly SegmentDto[], removed: ReadonlySet<number>, primaryIdx: number): StructureEdit {
  return { list: reindexSegments(list.filter((_, i) => !removed.has(i))), primaryIdx: resolveSelectedIdxAfterIndexRemoval(list.length, removed, primaryIdx) };
}

export const uniqueIndicesInList = (indices: Iterable<number>, count: number) =>
  [...new Set(indices)].filter((i) => Number.isInteger(i) && i >= 0 && i < count).sort((a, b) => a - b);

export type CreateRangePolicy = "trim" | "reject" | "allow";
type Range = { startSec: number; endSec: number };

const overlap = (a: Range, s: Range) => Math.min(a.endSec, s.endSec) - Math.max(a.startSec, s.startSec);

export function resolveCreateRangeForPolicy(segments: readonly Pick<SegmentDto, "start_sec" | "end_sec">[], rawStart: number, rawEnd: number, policy: CreateRangePolicy): Range | null {
  const range = { startSec: Math.min(rawStart, rawEnd), endSec: Math.max(rawStart, rawEnd) };
  const spans = segments
    .map((s) => ({ startSec: Math.min(s.start_sec, s.end_sec), endSec: Math.max(s.start_sec, s.end_sec) }))
    .sort((a, b) => a.startSec - b.startSec);
  const tooShort = () => range.endSec - range.startSec < MIN_SEGMENT_SPAN_SEC;
  if (tooShort()) return null;
  if (policy === "reject" && spans.some((s) => overlap(range, s) > OVERLAP_TOLERANCE_SEC)) return null;
  if (policy === "trim") {
    for (let pass = 0; pass <= spans.length; pass += 1) {
      let changed = false;
      for (const s of spans) {
        if (overlap(range, s) <= OVERLAP_TOLERANCE_SEC) continue;
        if (s.endSec - range.startSec <= range.endSec - s.startSec) range.startSec = s.endSec;
        else range.endSec = s.startSec;
        changed = true;
        if (tooShort()) return null;
      }
      if (!changed) break;
    }
    if (spans.some((s) => overlap(range, s) > OVERLAP_TOLERANCE_SEC)) return null;
  }
  return { startSec: roundMs(range.startSec), endSec: roundMs(range.endSec) };
}

export function describeCreateRangePolicyFailure(segments: readonly SegmentDto[], rawStart: number, rawEnd: number, policy: CreateRangePolicy): string {
  const range = { startSec: Math.min(rawStart, rawEnd), endSec: Math.max(rawStart, rawEnd) };
  if (range.endSec - range.startSec < MIN_SEGMENT_SPAN_SEC || policy === "allow") return "选区过短。";
  if (policy === "reject") return "选区与已有语段重叠。";
  const overlaps = segments.some((s) => overlap(range, { startSec: s.start_sec, endSec: s.end_sec }) > OVERLAP_TOLERANCE_SEC);
  return overlaps ? "选区与已有语段重叠，或空隙不足以容纳新语段。" : "空隙不足以容纳新语段。";
}

export const buildInsertedSegment = (range: Range): SegmentDto =>
  newUserCreatedSegment({
    uid: createSegmentUid(),
    idx: 0,
    start_sec: range.startSec,
    end_sec: range.endSec,
    text: "",
    confidence: null,
    low_confidence: false,
    detail: null,
    kind: "speech",
    text_stage: "manual_transcribe",
    frozen: false,
  });

// The first segment starting strictly after the new start, else the end.
export function insertPositionForStart(list: readonly SegmentDto[], startSec: number): number {
  const at = list.findIndex((s) => s.start_sec > startSec);
  return at < 0 ? list.length : at;
}
