// Segment lists as loaded and as persisted: normalisation, save preparation and persist equality.
import type { SegmentDto, TextStage } from "../../ipc/projectTypes";

const MIN_SPAN_SEC = 0.05;
const EPS = 1e-6;
const TEXT_STAGES: readonly TextStage[] = ["auto_transcribe", "ai_revised", "manual_transcribe", "first_proof", "finalized"];

const newUid = () => crypto.randomUUID();
const roundMs = (v: number) => (Number.isFinite(v) ? Math.floor(v * 1000 + 0.5) / 1000 : 0);
const hasUid = (s: SegmentDto) => typeof s.uid === "string" && s.uid.trim() !== "";

export function ensureSegmentUids(list: SegmentDto[]): SegmentDto[] {
  if (list.every(hasUid)) return list;
  return list.map((s) => (hasUid(s) ? s : { ...s, uid: newUid() }));
}

export function ensureUniqueSegmentUids(list: SegmentDto[]): SegmentDto[] {
  const seen = new Set<string>();
  return list.map((s) => {
    if (!hasUid(s)) return s;
    const uid = s.uid!.trim();
    if (!seen.has(uid)) {
      seen.add(uid);
      return s;
    }
    const fresh = newUid();
    seen.add(fresh);
    return { ...s, uid: fresh };
  });
}

const reindex = (list: SegmentDto[]) => list.map((s, idx) => (s.idx === idx ? s : { ...s, idx }));

export function sortSegmentsByStartSec(list: SegmentDto[]): SegmentDto[] {
  const ordered = (a: SegmentDto, b: SegmentDto) => a.start_sec - b.start_sec || a.end_sec - b.end_sec;
  const sorted = list.every((s, i) => i === 0 || ordered(list[i - 1], s) <= 0) ? list : [...list].sort(ordered);
  return reindex(sorted);
}

export function trimAdjacentSegmentOverlaps(list: SegmentDto[]): SegmentDto[] {
  if (list.length < 2) return list;
  const out = list.map((s) => ({ ...s }));
  for (let i = 0; i < out.length - 1; i++) {
    const cur = out[i];
    const next = out[i + 1];
    if (cur.end_sec <= next.start_sec + EPS) continue;
    cur.end_sec = roundMs(next.start_sec);
    if (cur.start_sec + MIN_SPAN_SEC - cur.end_sec > EPS) cur.end_sec = roundMs(cur.start_sec + MIN_SPAN_SEC);
    if (cur.end_sec > next.start_sec + EPS) {
      next.start_sec = roundMs(cur.end_sec);
      if (next.start_sec + MIN_SPAN_SEC - next.end_sec > EPS) next.end_sec = roundMs(next.start_sec + MIN_SPAN_SEC);
    }
  }
  return out;
}

export function normalizeSegmentList(list: readonly SegmentDto[]): SegmentDto[] {
  const kinded = list.map((s): SegmentDto => {
    const kind = s.kind === "placeholder" || s.kind === "speech" ? s.kind : s.detail === "funasr_whole_track_fallback" ? "placeholder" : "speech";
    return { ...s, kind };
  });
  const staged = ensureSegmentUids(kinded).map((s): SegmentDto => {
    const copy = { ...s, text_stage: TEXT_STAGES.includes(s.text_stage) ? s.text_stage : "auto_transcribe" };
    if (copy.finalize_via !== "confirm_edit" && copy.finalize_via !== "mark_only") delete copy.finalize_via;
    return copy;
  });
  return trimAdjacentSegmentOverlaps(sortSegmentsByStartSec(ensureUniqueSegmentUids(staged)));
}

export function prepareSegmentsForPersist(list: readonly SegmentDto[]): SegmentDto[] {
  return trimAdjacentSegmentOverlaps(sortSegmentsByStartSec(ensureUniqueSegmentUids(ensureSegmentUids(reindex([...list])))));
}

function persistKey(s: SegmentDto): string {
  return JSON.stringify([
    s.uid ?? "",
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
  ]);
}

export function segmentsEqualForPersist(a: readonly SegmentDto[], b: readonly SegmentDto[]): boolean {
  return a.length === b.length && a.every((s, i) => persistKey(s) === persistKey(b[i]));
}
