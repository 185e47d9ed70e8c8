// How far each segment's text has been checked: the five stages, their labels, the rules editing
// operations follow, and the stage patches a save applies against the saved snapshot.
import type { SegmentDto, TextStage } from "../../ipc/projectTypes";
import { normalizeSegmentDraftText, TEXT_STAGES } from "./segmentList";
import { inSavedPlaces, shareUidIndex, trimmedUid, uidFirstPlaces } from "./segmentUidIndex";

export { TEXT_STAGES };
export type FinalizeVia = "confirm_edit" | "mark_only";

const STAGE_LABELS: Record<TextStage, { category: string; tooltip: string }> = {
  // Rank 0 is the text as it came in, transcribed or imported alike (a subtitle file may be anyone's).
  auto_transcribe: { category: "原稿", tooltip: "未经改稿的原文（自动转写或导入），待改稿" },
  ai_revised: { category: "AI改", tooltip: "AI 改稿已写回，待改稿或定稿" },
  manual_transcribe: { category: "手改", tooltip: "手动转写，已保存，待确认定稿" },
  first_proof: { category: "一校", tooltip: "已完成一校，待定稿" },
  finalized: { category: "定稿", tooltip: "已定稿（已标记认可）" },
};

export const DELETE_WITH_TEXT_CONFIRM = "该语段已有正文，确定删除？";

export function normalizeSegmentTextStage(stage: unknown): TextStage {
  return TEXT_STAGES.includes(stage as TextStage) ? (stage as TextStage) : "auto_transcribe";
}

export function normalizeFinalizeVia(via: unknown): FinalizeVia | null {
  return via === "confirm_edit" || via === "mark_only" ? via : null;
}

const stageRank = (stage: unknown) => TEXT_STAGES.indexOf(normalizeSegmentTextStage(stage));

export function resolveSegmentStageLabels(stage: unknown, finalizeVia: unknown): { category: string; tooltip: string } {
  const normalized = normalizeSegmentTextStage(stage);
  if (normalized === "finalized" && finalizeVia === "confirm_edit") return { category: "定稿", tooltip: "已定稿（已确认改词）" };
  return STAGE_LABELS[normalized];
}

export const segmentStageChipClass = (stage: unknown) => `seg-row-stage-chip--${normalizeSegmentTextStage(stage)}`;

export function leastConfirmedSegmentStage(a: TextStage, b: TextStage): TextStage {
  return stageRank(b) < stageRank(a) ? normalizeSegmentTextStage(b) : normalizeSegmentTextStage(a);
}

// A copy with the stage set; finalize_via is kept only for "finalized". A segment that already has
// them is returned as it is, so a list whose stages hold stays the same list.
export function withStage(segment: SegmentDto, stage: TextStage, finalizeVia: FinalizeVia | null = null): SegmentDto {
  const via = stage === "finalized" && finalizeVia ? finalizeVia : undefined;
  if (segment.text_stage === stage && (via === undefined ? !("finalize_via" in segment) : segment.finalize_via === via)) return segment;
  const { finalize_via: _dropped, ...rest } = segment;
  return via ? { ...rest, text_stage: stage, finalize_via: via } : { ...rest, text_stage: stage };
}

export const withManualTranscribeStage = (s: SegmentDto) => withStage(s, "manual_transcribe");
export const withAiRevisedStage = (s: SegmentDto) => withStage(s, "ai_revised");
export const withFirstProofStage = (s: SegmentDto) => withStage(s, "first_proof");
export const newSegmentWithDefaultStage = (s: SegmentDto) => withStage(s, "auto_transcribe");
export const newUserCreatedSegment = (s: SegmentDto) => withStage(s, "manual_transcribe");

export function mergeSegmentStageFields(left: SegmentDto, right: SegmentDto): Pick<SegmentDto, "text_stage" | "finalize_via"> {
  const stage = leastConfirmedSegmentStage(normalizeSegmentTextStage(left.text_stage), normalizeSegmentTextStage(right.text_stage));
  if (stage !== "finalized") return { text_stage: stage };
  const vias = [left, right].filter((s) => s.text_stage === "finalized").map((s) => s.finalize_via);
  const via = vias.includes("mark_only") ? "mark_only" : vias.includes("confirm_edit") ? "confirm_edit" : undefined;
  return via ? { text_stage: stage, finalize_via: via } : { text_stage: stage };
}

export function inheritSplitLeftStage(parent: SegmentDto): Pick<SegmentDto, "text_stage" | "finalize_via"> {
  const stage = normalizeSegmentTextStage(parent.text_stage);
  const via = stage === "finalized" ? normalizeFinalizeVia(parent.finalize_via) : null;
  return via ? { text_stage: stage, finalize_via: via } : { text_stage: stage };
}

const inUidSet = (s: SegmentDto, uids: ReadonlySet<string>) => trimmedUid(s) !== "" && uids.has(trimmedUid(s));

export function applyAiRevisedStageToUids(list: readonly SegmentDto[], uids: ReadonlySet<string>): SegmentDto[] {
  return list.map((s) => (inUidSet(s, uids) ? withAiRevisedStage(s) : s));
}

export function syncSegmentStagesAfterTranscribeReload(list: readonly SegmentDto[]): SegmentDto[] {
  return list.map((s) => withStage(s, "auto_transcribe"));
}

// The saved record of a live one: same trimmed uid (the first saved record with it), or, without
// uid, the one at the same position. The saved list's uid index is kept with it (segmentUidIndex.ts),
// so a long list is matched without a map built per save.
function savedCounterparts(saved: readonly SegmentDto[]): (record: SegmentDto | undefined, index: number) => SegmentDto | undefined {
  const firstAt = uidFirstPlaces(saved);
  return (record, index) => {
    const uid = record === undefined ? "" : trimmedUid(record);
    if (uid === "") return saved[index];
    const at = firstAt.get(uid);
    return at === undefined ? undefined : saved[at];
  };
}

export function segmentHasUnsavedText(list: readonly SegmentDto[], saved: readonly SegmentDto[], index: number): boolean {
  if (index < 0 || index >= list.length) return false;
  const before = savedCounterparts(saved)(list[index], index)?.text ?? "";
  return normalizeSegmentDraftText(list[index].text ?? "") !== normalizeSegmentDraftText(before);
}

export function segmentHasTextContent(list: readonly SegmentDto[], index: number): boolean {
  return /\S/.test(normalizeSegmentDraftText(list[index]?.text ?? ""));
}

const inRange = (list: readonly unknown[], index: number) => Number.isInteger(index) && index >= 0 && index < list.length;

export function segmentCanFinalize(list: readonly SegmentDto[], index: number, busy: boolean): boolean {
  return !busy && inRange(list, index) && normalizeSegmentTextStage(list[index].text_stage) !== "finalized";
}

export function segmentCanMarkFirstProof(list: readonly SegmentDto[], index: number, busy: boolean): boolean {
  if (busy || !inRange(list, index)) return false;
  const stage = normalizeSegmentTextStage(list[index].text_stage);
  return stage !== "first_proof" && stage !== "finalized";
}

export type FinalizeIntent = { segmentIdx: number; hadUnsavedDraft: boolean };
export type FirstProofIntent = { segmentIdx: number };
export type StagePatchOptions = {
  // Texts (by uid) that an undo or redo put back together with their stage: no manual mark for them.
  restoredTexts?: ReadonlyMap<string, string>;
  aiRevisedUids?: ReadonlySet<string>;
  finalizeIntent?: FinalizeIntent;
  firstProofIntent?: FirstProofIntent;
};

export function applyStagePatchesBeforePersist(
  list: readonly SegmentDto[],
  saved: readonly SegmentDto[],
  options: StagePatchOptions = {},
): SegmentDto[] {
  const restored = options.restoredTexts;
  const stageRestored = (s: SegmentDto) => restored !== undefined && trimmedUid(s) !== "" && restored.get(trimmedUid(s)) === (s.text ?? "");
  // A list typed in has the saved list's uids in the same places: each record's counterpart is the
  // saved record at its place, and the patched list, whose records keep their uids, keeps the mark.
  const inPlace = inSavedPlaces(saved, list);
  const counterpart = inPlace ? (_s: SegmentDto, i: number) => saved[i] : savedCounterparts(saved);
  const out = list.map((s, i) => {
    const before = counterpart(s, i);
    return before !== undefined && (before.text ?? "") !== (s.text ?? "") && !stageRestored(s) ? withManualTranscribeStage(s) : s;
  });
  const ai = options.aiRevisedUids;
  const patched = ai && ai.size > 0 ? applyAiRevisedStageToUids(out, ai) : out;
  const proof = options.firstProofIntent?.segmentIdx;
  if (proof !== undefined && inRange(patched, proof)) patched[proof] = withFirstProofStage(patched[proof]);
  const fin = options.finalizeIntent;
  if (fin && inRange(patched, fin.segmentIdx)) {
    patched[fin.segmentIdx] = withStage(patched[fin.segmentIdx], "finalized", fin.hadUnsavedDraft ? "confirm_edit" : "mark_only");
  }
  // Nothing patched: the same list, so publishing it changes nothing.
  const staged = patched.every((s, i) => s === list[i]) ? (list as SegmentDto[]) : patched;
  if (inPlace) shareUidIndex(saved, staged);
  return staged;
}
