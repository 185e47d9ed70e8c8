// The records structure edits produce: a split pair, a pair merge, a range merge, and which index a
// primary lands on after removals.
import type { SegmentDto } from "../../ipc/projectTypes";
import { joinMergedSegmentTexts } from "./segmentMergeJoin";
import { createSegmentUid } from "./segmentList";
import { resolveSplitTextCut, type SegmentWordTime } from "./segmentSplitCut";
import { inheritSplitLeftStage, mergeSegmentStageFields } from "./segmentStages";

export const SPLIT_MARGIN_SEC = 0.02;

// None when t is not more than the margin inside the segment. The text is cut at the word
// boundary nearest to t (see segmentSplitCut).
export function buildSplitPair(segment: SegmentDto, t: number, words?: readonly SegmentWordTime[]): [SegmentDto, SegmentDto] | null {
  if (!(t > segment.start_sec + SPLIT_MARGIN_SEC) || !(t < segment.end_sec - SPLIT_MARGIN_SEC)) return null;
  const text = segment.text ?? "";
  const cut = resolveSplitTextCut({ start_sec: segment.start_sec, end_sec: segment.end_sec, text }, t, words);
  // The white space at the cut belongs to neither half.
  const left: SegmentDto = { ...segment, end_sec: t, text: text.slice(0, cut).trimEnd(), kind: "speech", ...inheritSplitLeftStage(segment) };
  if (left.text_stage !== "finalized") delete left.finalize_via;
  const right: SegmentDto = {
    uid: createSegmentUid(),
    idx: segment.idx + 1,
    start_sec: t,
    end_sec: segment.end_sec,
    text: text.slice(cut).trimStart(),
    confidence: null,
    low_confidence: false,
    detail: null,
    kind: "speech",
    text_stage: "auto_transcribe",
    frozen: false,
  };
  return [left, right];
}

export function mergeSegmentAnnotations(a: string | undefined, b: string | undefined): string | null {
  const x = (a ?? "").trim();
  const y = (b ?? "").trim();
  if (x === "" && y === "") return null;
  if (x === "") return y;
  if (y === "") return x;
  return `${x}\n\n---\n\n${y}`;
}

export function mergeTwoSegments(a: SegmentDto, b: SegmentDto): SegmentDto {
  const confidence = a.confidence !== null && b.confidence !== null ? Math.min(a.confidence, b.confidence) : (a.confidence ?? b.confidence);
  const details = [a.detail, b.detail].filter((d): d is string => typeof d === "string" && d !== "");
  const annotation = mergeSegmentAnnotations(a.annotation, b.annotation);
  const merged: SegmentDto = {
    uid: a.uid,
    idx: a.idx,
    start_sec: Math.min(a.start_sec, b.start_sec),
    end_sec: Math.max(a.end_sec, b.end_sec),
    text: joinMergedSegmentTexts(a.text ?? "", b.text ?? ""),
    confidence,
    low_confidence: Boolean(a.low_confidence || b.low_confidence),
    detail: details.length > 0 ? details.join(" / ") : null,
    kind: "speech",
    frozen: false,
    ...mergeSegmentStageFields(a, b),
  };
  if (annotation !== null) merged.annotation = annotation;
  return merged;
}

export const mergeSegmentRangeRecords = (list: readonly SegmentDto[], lo: number, hi: number): SegmentDto =>
  list.slice(lo + 1, hi + 1).reduce((acc, s) => mergeTwoSegments(acc, s), list[lo]);

// With the old indices that survive in order: its new position when the primary survives, else the
// first survivor after it, else the last position; 0 when nothing survives.
export function resolveSelectedIdxAfterIndexRemoval(count: number, removed: ReadonlySet<number>, primaryIdx: number): number {
  const survivors: number[] = [];
  for (let i = 0; i < count; i += 1) if (!removed.has(i)) survivors.push(i);
  if (survivors.length === 0) return 0;
  const at = survivors.findIndex((i) => i >= primaryIdx);
  return at >= 0 ? at : survivors.length - 1;
}
