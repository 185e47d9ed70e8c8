// After a structure command changed the document, the segment list follows it: the projected lines
// are merged into the list by uid (fields the document does not hold survive), one undo point is
// recorded and the list is published, while a gate keeps the list-to-document resync from undoing
// the scroll the editor has just set.
import type { SegmentDto } from "../../../ipc/projectTypes";
import { reindexSegments } from "../segmentList";
import { fallbackSegmentUid, type SerializedTranscriptSegment } from "./transcriptDocModel";

let structureGateRaised = false;

// The flag stays raised until the next timer turn, when the list's re-render has run.
export function runWithTranscriptStructureBridgeGate<T>(fn: () => T): T {
  structureGateRaised = true;
  try {
    return fn();
  } finally {
    if (typeof setTimeout === "function") setTimeout(() => void (structureGateRaised = false), 0);
    else structureGateRaised = false;
  }
}

export const shouldSkipTranscriptExternalStructureSync = () => structureGateRaised;

const byUid = (list: readonly SegmentDto[]) => {
  const map = new Map<string, SegmentDto>();
  list.forEach((s, i) => {
    const uid = fallbackSegmentUid(s, i);
    if (!map.has(uid)) map.set(uid, s);
  });
  return map;
};

// placed: the records the structure command computed (merged, split and inserted ones complete).
export function mergeProjectedStructureWithBaseline(
  projected: readonly SerializedTranscriptSegment[],
  baseline: readonly SegmentDto[],
  placed: readonly SegmentDto[] | null,
): SegmentDto[] {
  const fromPlaced = byUid(placed ?? []);
  const fromBaseline = byUid(baseline);
  const merged = projected.map((p, i): SegmentDto => {
    const known = fromPlaced.get(p.uid ?? "") ?? fromBaseline.get(p.uid ?? "");
    if (!known) {
      return {
        uid: p.uid,
        idx: i,
        start_sec: p.start_sec,
        end_sec: p.end_sec,
        text: p.text,
        confidence: null,
        low_confidence: false,
        detail: null,
        kind: "speech",
        text_stage: p.text_stage ?? "manual_transcribe",
        ...(p.finalize_via ? { finalize_via: p.finalize_via } : {}),
        frozen: false,
      };
    }
    const out: SegmentDto = { ...known, idx: i, start_sec: p.start_sec, end_sec: p.end_sec, text: p.text, text_stage: p.text_stage ?? known.text_stage };
    const via = p.finalize_via ?? known.finalize_via;
    if (via) out.finalize_via = via;
    else delete out.finalize_via;
    return out;
  });
  return reindexSegments(merged);
}

export type StructurePersistHooks = {
  pushUndo: () => void;
  publishStructure: (next: SegmentDto[]) => void;
  onPrimaryIdx?: (idx: number) => void;
};

export function applyProjectedStructureMutation(
  baseline: readonly SegmentDto[],
  projection: { segments: readonly SerializedTranscriptSegment[]; placed: readonly SegmentDto[] | null; primaryIdx: number },
  hooks: StructurePersistHooks,
): SegmentDto[] {
  const next = mergeProjectedStructureWithBaseline(projection.segments, baseline, projection.placed);
  hooks.pushUndo();
  hooks.publishStructure(next);
  if (projection.primaryIdx >= 0 && projection.primaryIdx < next.length) hooks.onPrimaryIdx?.(projection.primaryIdx);
  return next;
}
