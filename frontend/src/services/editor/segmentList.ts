// Segment lists as loaded and as persisted: normalisation, save preparation, persist equality and
// the live-text comparisons. Stage rules are in segmentStages.ts; the list's owner is the editor stack.
import type { SegmentDto, TextStage } from "../../ipc/projectTypes";
import { hasOwnUids, markOwnUids, trimmedUid } from "./segmentUidIndex";

// In order of certainty; labels and rules are in segmentStages.ts.
export const TEXT_STAGES: readonly TextStage[] = ["auto_transcribe", "ai_revised", "manual_transcribe", "first_proof", "finalized"];

const MIN_SPAN_SEC = 0.05;
const EPS = 1e-6;

export const createSegmentUid = (): string => crypto.randomUUID();
const newUid = createSegmentUid;
export const roundMs = (v: number) => (Number.isFinite(v) ? Math.floor(v * 1000 + 0.5) / 1000 : 0);
const hasUid = (s: SegmentDto) => trimmedUid(s) !== "";

// Position of the first record with that uid; -1 for an absent or empty uid.
export function findSegmentIndexByUid(list: readonly SegmentDto[], uid: string | null | undefined): number {
  if (!uid) return -1;
  return list.findIndex((s) => s.uid === uid);
}

// Every CR LF, lone CR and lone LF becomes one space: how live and saved texts are compared.
export function normalizeSegmentDraftText(text: string): string {
  return text.replace(/\r\n|\r|\n/g, " ");
}

export function resolveLiveSegmentText(segment: Pick<SegmentDto, "text"> | undefined): string {
  return normalizeSegmentDraftText(segment?.text ?? "");
}

export function ensureSegmentUids(list: SegmentDto[]): SegmentDto[] {
  if (list.every(hasUid)) return list;
  return list.map((s) => (hasUid(s) ? s : { ...s, uid: newUid() }));
}

export function ensureUniqueSegmentUids(list: SegmentDto[]): SegmentDto[] {
  const seen = new Set<string>();
  return list.map((s) => {
    const uid = trimmedUid(s);
    if (uid === "") return s;
    if (!seen.has(uid)) {
      seen.add(uid);
      return s;
    }
    const fresh = newUid();
    seen.add(fresh);
    return { ...s, uid: fresh };
  });
}

const reindex = (list: readonly SegmentDto[]) => list.map((s, idx) => (s.idx === idx ? s : { ...s, idx }));

export const reindexSegments = (list: readonly SegmentDto[]): SegmentDto[] => list.map((s, idx) => ({ ...s, idx }));

// A saved snapshot: reindexed shallow copies.
export const snapshotSegmentsForPersist = reindexSegments;

export function sortSegmentsByStartSec(list: SegmentDto[]): SegmentDto[] {
  const ordered = (a: SegmentDto, b: SegmentDto) => a.start_sec - b.start_sec || a.end_sec - b.end_sec;
  const sorted = list.every((s, i) => i === 0 || ordered(list[i - 1], s) <= 0) ? list : [...list].sort(ordered);
  return reindex(sorted);
}

// Records are copied only where an overlap is trimmed; the others stay the same objects.
export function trimAdjacentSegmentOverlaps(list: SegmentDto[]): SegmentDto[] {
  if (list.length < 2) return list;
  let out: SegmentDto[] | null = null;
  for (let i = 0; i < list.length - 1; i++) {
    const at = out ?? list;
    if (at[i].end_sec <= at[i + 1].start_sec + EPS) continue;
    out ??= [...list];
    const cur = (out[i] = { ...out[i] });
    const next = (out[i + 1] = { ...out[i + 1] });
    cur.end_sec = roundMs(next.start_sec);
    if (cur.start_sec + MIN_SPAN_SEC - cur.end_sec > EPS) cur.end_sec = roundMs(cur.start_sec + MIN_SPAN_SEC);
    if (cur.end_sec > next.start_sec + EPS) {
      next.start_sec = roundMs(cur.end_sec);
      if (next.start_sec + MIN_SPAN_SEC - next.end_sec > EPS) next.end_sec = roundMs(next.start_sec + MIN_SPAN_SEC);
    }
  }
  return out ?? [...list];
}

const isFinalizeVia = (v: unknown) => v === "confirm_edit" || v === "mark_only";

// Each record with its kind and stage settled (an unknown finalize mark is left out), copied only
// where something changes: a save re-reads thousands of records that are settled already.
function withSettledKindAndStage(s: SegmentDto): SegmentDto {
  const kind = s.kind === "placeholder" || s.kind === "speech" ? s.kind : s.detail === "funasr_whole_track_fallback" ? "placeholder" : "speech";
  const text_stage = TEXT_STAGES.includes(s.text_stage) ? s.text_stage : "auto_transcribe";
  const viaSettled = !("finalize_via" in s) || isFinalizeVia(s.finalize_via);
  if (viaSettled && kind === s.kind && text_stage === s.text_stage) return s;
  if (viaSettled) return { ...s, kind, text_stage };
  const { finalize_via: _unknownMark, ...rest } = s;
  return { ...rest, kind, text_stage };
}

// Every record with a uid of its own (missing ones made, repeated ones replaced); a list marked as
// having them already is taken as it is. Sorting, reindexing and trimming keep each record's uid, so
// the lists below leave with the mark.
const withOwnUids = (list: SegmentDto[], marked: boolean): SegmentDto[] => (marked ? list : ensureUniqueSegmentUids(ensureSegmentUids(list)));

export function normalizeSegmentList(list: readonly SegmentDto[]): SegmentDto[] {
  return markOwnUids(trimAdjacentSegmentOverlaps(sortSegmentsByStartSec(withOwnUids(list.map(withSettledKindAndStage), hasOwnUids(list)))));
}

export function prepareSegmentsForPersist(list: readonly SegmentDto[]): SegmentDto[] {
  return markOwnUids(trimAdjacentSegmentOverlaps(sortSegmentsByStartSec(withOwnUids(reindex(list), hasOwnUids(list)))));
}

// The persisted fields in order; absent values as the persist rules read them.
const persistFields = (s: SegmentDto) =>
  [
    s.uid ?? null,
    s.start_sec,
    s.end_sec,
    s.text,
    s.confidence ?? null,
    Boolean(s.low_confidence),
    s.detail ?? null,
    s.kind ?? null,
    s.text_stage ?? "auto_transcribe",
    s.finalize_via ?? null,
    s.annotation ?? null,
    Boolean(s.frozen),
  ] as const;

// Field by field, without building texts or arrays: a save compares two lists of thousands of
// records. The same fields, read the same way, as persistFields.
export function segmentEqualForPersist(a: SegmentDto, b: SegmentDto): boolean {
  return (
    a === b ||
    ((a.uid ?? "") === (b.uid ?? "") &&
      a.start_sec === b.start_sec &&
      a.end_sec === b.end_sec &&
      a.text === b.text &&
      (a.confidence ?? null) === (b.confidence ?? null) &&
      Boolean(a.low_confidence) === Boolean(b.low_confidence) &&
      (a.detail ?? null) === (b.detail ?? null) &&
      (a.kind ?? null) === (b.kind ?? null) &&
      (a.text_stage ?? "auto_transcribe") === (b.text_stage ?? "auto_transcribe") &&
      (a.finalize_via ?? null) === (b.finalize_via ?? null) &&
      (a.annotation ?? null) === (b.annotation ?? null) &&
      Boolean(a.frozen) === Boolean(b.frozen))
  );
}

export function segmentsEqualForPersist(a: readonly SegmentDto[], b: readonly SegmentDto[]): boolean {
  return a.length === b.length && a.every((s, i) => segmentEqualForPersist(s, b[i]));
}

// One record's persisted fields joined by "|", remembered per record object: list updates replace
// only the records they change, so comparing a long list costs little.
const persistLines = new WeakMap<SegmentDto, string>();
export function segmentPersistLine(s: SegmentDto): string {
  let line = persistLines.get(s);
  if (line === undefined) {
    line = persistFields(s).map((v) => (v === null ? "" : String(v))).join("|");
    persistLines.set(s, line);
  }
  return line;
}

// One line per record; equal signatures mean no change.
export const segmentsPersistSignature = (list: readonly SegmentDto[]): string => list.map(segmentPersistLine).join("\n");

// Whether the live snapshot holds typed text the rendered list has not caught up with; otherwise the
// rendered list replaces it.
export function reconcileSegmentsRefWithState(snapshot: readonly SegmentDto[], rendered: readonly SegmentDto[]): readonly SegmentDto[] {
  if (snapshot === rendered || snapshot.length !== rendered.length) return rendered;
  for (let i = 0; i < snapshot.length; i++) {
    const a = snapshot[i];
    const b = rendered[i];
    if (!a || !b || a.uid !== b.uid) return rendered;
    if (resolveLiveSegmentText(a) !== resolveLiveSegmentText(b)) return snapshot;
  }
  return rendered;
}
