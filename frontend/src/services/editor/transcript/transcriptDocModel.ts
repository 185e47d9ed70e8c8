// The transcript document: one line per segment, the per-line metadata kept beside it, and the
// conversion between the segment list and the document state.
import { Annotation, EditorSelection, EditorState, StateEffect, StateField, type Extension, type Transaction, type TransactionSpec } from "@codemirror/state";
import type { SegmentDto, TextStage } from "../../../ipc/projectTypes";
import { segmentHasAnnotation } from "../segmentAnnotation";
import type { FinalizeVia } from "../segmentStages";
import { setTranscriptMultiSelectionEffect, transcriptMultiSelectionField } from "./transcriptSelectionField";

export const TRANSCRIPT_NEWLINE_ESCAPE = "\u240A";

export type SegmentMeta = {
  uid: string;
  startSec: number;
  endSec: number;
  stage: TextStage | null;
  finalizeVia: FinalizeVia | null;
  speakerId: string | null;
  frozen: boolean;
  hasAnnotation: boolean;
  // The engine marked the recognised text as doubtful (stored with the segment).
  lowConfidence: boolean;
  rowHeight?: number;
};

// Every CR LF, lone LF and lone CR becomes one escape mark; a line break never turns into a space.
export const encodeSegmentTextForDocLine = (text: string | null | undefined): string => (text ?? "").replace(/\r\n|\r|\n/g, TRANSCRIPT_NEWLINE_ESCAPE);
// A line without the mark is its own text: reading a long document then allocates nothing per line.
export const decodeDocLineToSegmentText = (line: string): string =>
  line.includes(TRANSCRIPT_NEWLINE_ESCAPE) ? line.split(TRANSCRIPT_NEWLINE_ESCAPE).join("\n") : line;

export const fallbackSegmentUid = (segment: Pick<SegmentDto, "uid">, idx: number) => segment.uid || `idx-${idx}`;

export function segmentDtoToMeta(segment: SegmentDto, idx: number): SegmentMeta {
  return {
    uid: fallbackSegmentUid(segment, idx),
    startSec: segment.start_sec,
    endSec: segment.end_sec,
    stage: segment.text_stage ?? null,
    finalizeVia: segment.finalize_via ?? null,
    speakerId: null,
    frozen: Boolean(segment.frozen),
    hasAnnotation: segmentHasAnnotation(segment),
    lowConfidence: segment.low_confidence === true,
  };
}

const paddingMeta = (lineIdx: number): SegmentMeta => ({
  uid: `pad-${lineIdx}`,
  startSec: 0,
  endSec: 0,
  stage: null,
  finalizeVia: null,
  speakerId: null,
  frozen: false,
  hasAnnotation: false,
  lowConfidence: false,
});

// Only structure replaces carry this mark; both guards let such a transaction through.
export const transcriptStructureEditAnnotation = Annotation.define<boolean>();
export const isStructureEdit = (tr: Transaction) => tr.annotation(transcriptStructureEditAnnotation) === true;

// What commands need of a view; a bare state-and-dispatch pair works for everything but scrolling.
export type TranscriptViewLike = { readonly state: EditorState; dispatch: (...specs: TransactionSpec[]) => void };

export const setSegmentMetaEffect = StateEffect.define<readonly SegmentMeta[]>();

// 0-based indices of the new document's lines touched by a change.
export function touchedLineIndices(tr: Transaction): number[] {
  const out = new Set<number>();
  const doc = tr.state.doc;
  tr.changes.iterChangedRanges((_fa, _ta, fromB, toB) => {
    const first = doc.lineAt(fromB).number;
    const last = doc.lineAt(Math.max(fromB, toB - 1)).number;
    for (let n = first; n <= last; n += 1) out.add(n - 1);
  });
  return [...out].sort((a, b) => a - b);
}

function nextMetaList(list: readonly SegmentMeta[], tr: Transaction): readonly SegmentMeta[] {
  for (const effect of tr.effects) if (effect.is(setSegmentMetaEffect)) return effect.value;
  if (!tr.docChanged) return list;
  const lines = tr.state.doc.lines;
  if (lines === tr.startState.doc.lines) {
    let next: SegmentMeta[] | null = null;
    for (const i of touchedLineIndices(tr)) {
      const meta = (next ?? list)[i];
      if (!meta || (meta.stage === "manual_transcribe" && meta.finalizeVia === null)) continue;
      next ??= list.slice();
      next[i] = { ...meta, stage: "manual_transcribe", finalizeVia: null };
    }
    return next ?? list;
  }
  if (lines < list.length) return list.slice(0, lines);
  if (lines > list.length) {
    const next = list.slice();
    for (let i = list.length; i < lines; i += 1) next.push(paddingMeta(i));
    return next;
  }
  return list;
}

export const segmentMetaField = StateField.define<readonly SegmentMeta[]>({
  create: () => [],
  update: nextMetaList,
});

export const readSegmentMeta = (state: EditorState): readonly SegmentMeta[] => state.field(segmentMetaField, false) ?? [];

// The full records a structure command placed (merged, split and inserted ones with every field), kept
// until the next document change so the list can take them over; the document itself holds only texts,
// bounds and stages.
export const setPlacedStructureEffect = StateEffect.define<readonly SegmentDto[]>();
export const placedStructureField = StateField.define<readonly SegmentDto[] | null>({
  create: () => null,
  update: (value, tr) => tr.effects.reduce<readonly SegmentDto[] | null>((v, e) => (e.is(setPlacedStructureEffect) ? e.value : v), tr.docChanged ? null : value),
});

export type BuildTranscriptStateOptions = { extensions?: Extension; encodeEmbeddedNewlines?: boolean; initialPrimaryIdx?: number };

export const joinEncodedSegmentTexts = (segments: readonly SegmentDto[], encode = true) =>
  segments.map((s) => (encode ? encodeSegmentTextForDocLine(s.text) : (s.text ?? ""))).join("\n");

export function buildTranscriptEditorState(segments: readonly SegmentDto[], options: BuildTranscriptStateOptions = {}): EditorState {
  const base = EditorState.create({
    doc: joinEncodedSegmentTexts(segments, options.encodeEmbeddedNewlines !== false),
    extensions: [segmentMetaField, placedStructureField, transcriptMultiSelectionField, options.extensions ?? []],
  });
  const lines = base.doc.lines;
  const seed = Math.min(Math.max(0, Math.trunc(options.initialPrimaryIdx ?? 0) || 0), lines - 1);
  return base.update({
    effects: [
      setSegmentMetaEffect.of(segments.map(segmentDtoToMeta)),
      setTranscriptMultiSelectionEffect.of({ selectedSet: new Set([seed]), rangeAnchor: seed, primaryIdx: seed }),
    ],
    selection: EditorSelection.cursor(base.doc.line(seed + 1).from),
  }).state;
}

export type SerializedTranscriptSegment = Pick<SegmentDto, "uid" | "idx" | "start_sec" | "end_sec" | "text"> & {
  text_stage: TextStage | null;
  finalize_via: FinalizeVia | null;
};

export function serializeTranscriptEditorState(state: EditorState): SerializedTranscriptSegment[] {
  const meta = readSegmentMeta(state);
  if (meta.length === 0 && state.doc.length === 0) return [];
  const out: SerializedTranscriptSegment[] = [];
  for (let n = 1; n <= state.doc.lines; n += 1) {
    const m = meta[n - 1];
    out.push({
      uid: m?.uid ?? `idx-${n - 1}`,
      idx: n - 1,
      start_sec: m?.startSec ?? 0,
      end_sec: m?.endSec ?? 0,
      text: decodeDocLineToSegmentText(state.doc.line(n).text),
      text_stage: m?.stage ?? null,
      finalize_via: m?.finalizeVia ?? null,
    });
  }
  return out;
}

export const decodedLineText = (state: EditorState, idx: number): string => decodeDocLineToSegmentText(state.doc.line(idx + 1).text);
