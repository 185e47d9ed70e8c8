// Structure commands (split, merge, delete, insert, whole-list replace) that rewrite the document in
// one marked transaction, the text commands used by find/replace and rule corrections, and the
// mapping from decoded character offsets to document positions.
import { ChangeSet, EditorSelection, type EditorState, type StateEffect, type TransactionSpec } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import type { SegmentDto } from "../../../ipc/projectTypes";
import { reindexSegments, roundMs } from "../segmentList";
import { isDefaultSegmentListFilter, segmentMatchesListFilterInput } from "../segmentListFilter";
import { segmentHasAnnotation } from "../segmentAnnotation";
import { findSplitTargetIdx, mergeListRange, removeListIndices, splitListAt, uniqueIndicesInList, type StructureEdit } from "../segmentStructureEdits";
import {
  decodeDocLineToSegmentText,
  encodeSegmentTextForDocLine,
  readSegmentMeta,
  segmentDtoToMeta,
  setPlacedStructureEffect,
  setSegmentMetaEffect,
  TRANSCRIPT_NEWLINE_ESCAPE,
  transcriptStructureEditAnnotation,
  type TranscriptViewLike,
} from "./transcriptDocModel";
import {
  getTranscriptFilterCriteria,
  readSegmentViewportAnchorOffsetPx,
  revealSegmentAfterStructureChange,
  revealSegmentInView,
  setTranscriptFilterCriteriaEffect,
  setTranscriptFilterVisibleEffect,
  visibleSetFromMatches,
} from "./transcriptFilterVisibility";
import { selectSegmentTransaction } from "./transcriptSelection";
import { primarySegmentIdx, setTranscriptMultiSelectionEffect } from "./transcriptSelectionField";

export type { TranscriptViewLike };

function filterEffects(state: EditorState, next: readonly SegmentDto[]): StateEffect<unknown>[] {
  const criteria = getTranscriptFilterCriteria(state);
  if (!criteria || isDefaultSegmentListFilter(criteria)) return [setTranscriptFilterCriteriaEffect.of(null), setTranscriptFilterVisibleEffect.of(null)];
  const visible = visibleSetFromMatches(next.length, (i) =>
    segmentMatchesListFilterInput({ stage: next[i].text_stage, frozen: Boolean(next[i].frozen), hasAnnotation: segmentHasAnnotation(next[i]) }, criteria),
  );
  return [setTranscriptFilterCriteriaEffect.of(criteria), setTranscriptFilterVisibleEffect.of(visible)];
}

export function replaceTranscriptSegmentsTransaction(state: EditorState, next: readonly SegmentDto[], primaryIdx: number): TransactionSpec {
  const annotations = transcriptStructureEditAnnotation.of(true);
  if (next.length === 0) {
    return {
      changes: { from: 0, to: state.doc.length, insert: "" },
      annotations,
      selection: EditorSelection.cursor(0),
      effects: [setSegmentMetaEffect.of([]), setPlacedStructureEffect.of([]), setTranscriptMultiSelectionEffect.of({ selectedSet: new Set(), rangeAnchor: 0 }), ...filterEffects(state, next)],
    };
  }
  const lines = next.map((s) => encodeSegmentTextForDocLine(s.text));
  const primary = Math.min(Math.max(0, Math.trunc(primaryIdx) || 0), next.length - 1);
  let caret = 0;
  for (let i = 0; i < primary; i += 1) caret += lines[i].length + 1;
  return {
    changes: { from: 0, to: state.doc.length, insert: lines.join("\n") },
    annotations,
    selection: EditorSelection.cursor(caret),
    effects: [
      setSegmentMetaEffect.of(next.map(segmentDtoToMeta)),
      setPlacedStructureEffect.of(next),
      setTranscriptMultiSelectionEffect.of({ selectedSet: new Set([primary]), rangeAnchor: primary, primaryIdx: primary }),
      ...filterEffects(state, next),
    ],
  };
}

export function applyTranscriptSegmentsStructure(view: TranscriptViewLike, next: readonly SegmentDto[], primaryIdx: number): boolean {
  const target = Math.min(Math.max(0, Math.trunc(primaryIdx) || 0), Math.max(0, next.length - 1));
  const oldUid = readSegmentMeta(view.state)[primarySegmentIdx(view.state)]?.uid;
  const survives = oldUid !== undefined && next[target] !== undefined && (next[target].uid || `idx-${target}`) === oldUid;
  const real = view instanceof EditorView ? view : null;
  const prior = survives && real ? readSegmentViewportAnchorOffsetPx(real, primarySegmentIdx(view.state)) : null;
  view.dispatch(replaceTranscriptSegmentsTransaction(view.state, next, primaryIdx));
  if (real && next.length > 0) {
    revealSegmentAfterStructureChange(real, target, { priorAnchorOffsetPx: prior, isPrimary: (s) => primarySegmentIdx(s) === target });
  }
  return true;
}

// The baseline with every text replaced by the live line, so text typed within the debounce is kept.
export function withLiveTextsFromState(state: EditorState, baseline: readonly SegmentDto[]): SegmentDto[] {
  const n = Math.min(state.doc.lines, baseline.length);
  return baseline.map((s, i) => (i < n ? { ...s, text: decodeDocLineToSegmentText(state.doc.line(i + 1).text) } : s));
}

const validIndex = (i: number, n: number) => Number.isInteger(i) && i >= 0 && i < n;

const applyEdit = (view: TranscriptViewLike, edit: StructureEdit | null) => (edit ? applyTranscriptSegmentsStructure(view, edit.list, edit.primaryIdx) : false);
const splitAt = (view: TranscriptViewLike, list: SegmentDto[], idx: number, t: number) => applyEdit(view, splitListAt(list, idx, t));

export function splitSegmentAtMidpointCommand(view: TranscriptViewLike, baseline: readonly SegmentDto[], idx: number): boolean {
  const list = withLiveTextsFromState(view.state, baseline);
  if (!validIndex(idx, list.length)) return false;
  return splitAt(view, list, idx, (list[idx].start_sec + list[idx].end_sec) / 2);
}

export function splitSegmentAtTimeCommand(view: TranscriptViewLike, baseline: readonly SegmentDto[], timeSec: number): boolean {
  if (!Number.isFinite(timeSec)) return false;
  const t = roundMs(timeSec);
  const list = withLiveTextsFromState(view.state, baseline);
  const idx = findSplitTargetIdx(list, t);
  return idx >= 0 && splitAt(view, list, idx, t);
}

export function mergeSegmentRangeCommand(view: TranscriptViewLike, baseline: readonly SegmentDto[], lo: number, hi: number): boolean {
  const list = withLiveTextsFromState(view.state, baseline);
  if (!validIndex(lo, list.length) || !validIndex(hi, list.length) || lo >= hi) return false;
  return applyEdit(view, mergeListRange(list, lo, hi));
}

export const mergeWithNextCommand = (view: TranscriptViewLike, baseline: readonly SegmentDto[], idx: number) =>
  mergeSegmentRangeCommand(view, baseline, idx, idx + 1);
export const mergeWithPrevCommand = (view: TranscriptViewLike, baseline: readonly SegmentDto[], idx: number) =>
  idx > 0 && mergeSegmentRangeCommand(view, baseline, idx - 1, idx);

const removeIndices = (view: TranscriptViewLike, list: SegmentDto[], removed: ReadonlySet<number>, primaryBefore: number) =>
  applyEdit(view, removeListIndices(list, removed, primaryBefore));

export function deleteSegmentRangeCommand(view: TranscriptViewLike, baseline: readonly SegmentDto[], lo: number, hi: number): boolean {
  const list = withLiveTextsFromState(view.state, baseline);
  if (!validIndex(lo, list.length) || !validIndex(hi, list.length) || lo > hi) return false;
  const removed = new Set<number>();
  for (let i = lo; i <= hi; i += 1) removed.add(i);
  return removeIndices(view, list, removed, primarySegmentIdx(view.state));
}

export const deleteSegmentAtCommand = (view: TranscriptViewLike, baseline: readonly SegmentDto[], idx: number) =>
  deleteSegmentRangeCommand(view, baseline, idx, idx);

export function deleteSegmentIndicesCommand(view: TranscriptViewLike, baseline: readonly SegmentDto[], indices: Iterable<number>, prevPrimaryIdx: number): boolean {
  const list = withLiveTextsFromState(view.state, baseline);
  const unique = uniqueIndicesInList(indices, list.length);
  if (unique.length === 0) return false;
  const contiguous = unique[unique.length - 1] - unique[0] === unique.length - 1;
  if (contiguous) return deleteSegmentRangeCommand(view, baseline, unique[0], unique[unique.length - 1]);
  return removeIndices(view, list, new Set(unique), prevPrimaryIdx);
}

export function insertSegmentAtCommand(view: TranscriptViewLike, baseline: readonly SegmentDto[], insertAt: number, segment: SegmentDto): boolean {
  const list = withLiveTextsFromState(view.state, baseline);
  if (!Number.isInteger(insertAt) || insertAt < 0 || insertAt > list.length) return false;
  return applyTranscriptSegmentsStructure(view, reindexSegments([...list.slice(0, insertAt), segment, ...list.slice(insertAt)]), insertAt);
}

// Decoded offsets within one segment (line breaks as single LF) to document positions.
export function segmentCharRangeToDocRange(state: EditorState, idx: number, charStart: number, charEnd: number): { from: number; to: number } | null {
  if (!validIndex(idx, state.doc.lines)) return null;
  const line = state.doc.line(idx + 1);
  const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(Number.isFinite(v) ? v : lo, lo), hi);
  if (!line.text.includes(TRANSCRIPT_NEWLINE_ESCAPE)) {
    const from = clamp(charStart, 0, line.length);
    return { from: line.from + from, to: line.from + clamp(charEnd, from, line.length) };
  }
  const decoded = decodeDocLineToSegmentText(line.text);
  const start = clamp(charStart, 0, decoded.length);
  const end = clamp(charEnd, start, decoded.length);
  const at = (offset: number) => line.from + encodeSegmentTextForDocLine(decoded.slice(0, offset)).length;
  return { from: at(start), to: at(end) };
}

export function replaceSegmentLineTextCommand(view: TranscriptViewLike, idx: number, text: string): boolean {
  if (!validIndex(idx, view.state.doc.lines)) return false;
  const line = view.state.doc.line(idx + 1);
  const encoded = encodeSegmentTextForDocLine(text);
  if (encoded === line.text) return false;
  view.dispatch({ changes: { from: line.from, to: line.to, insert: encoded }, userEvent: "input.replace" });
  return true;
}

export function replaceSegmentCharRangeCommand(view: TranscriptViewLike, idx: number, charStart: number, findLen: number, replaceText: string): boolean {
  const range = segmentCharRangeToDocRange(view.state, idx, charStart, charStart + findLen);
  if (!range) return false;
  view.dispatch({ changes: { ...range, insert: encodeSegmentTextForDocLine(replaceText) }, userEvent: "input.replace" });
  return true;
}

// Many lines replaced in one transaction. The changes go in one change set built in a single pass in
// ascending document order: given out of order, every change would be composed onto the previous ones
// one by one, which grows with the square of their number. Of two updates of one line the later wins.
export function applySegmentTextsBulkCommand(view: TranscriptViewLike, updates: readonly { segmentIdx: number; text: string }[]): boolean {
  const doc = view.state.doc;
  const changes = updates
    .filter((u) => validIndex(u.segmentIdx, doc.lines))
    .map((u) => ({ line: doc.line(u.segmentIdx + 1), insert: encodeSegmentTextForDocLine(u.text) }))
    .filter((c) => c.insert !== c.line.text)
    .sort((a, b) => a.line.from - b.line.from)
    .filter((c, i, all) => i === all.length - 1 || c.line.from !== all[i + 1].line.from)
    .map((c) => ({ from: c.line.from, to: c.line.to, insert: c.insert }));
  if (changes.length === 0) return false;
  view.dispatch({ changes: ChangeSet.of(changes, doc.length), userEvent: "input.replace" });
  return true;
}

export function focusFindMatchCommand(view: TranscriptViewLike, idx: number, charStart?: number, charEnd?: number): boolean {
  const spec = selectSegmentTransaction(view.state, idx);
  if (!spec) return false;
  view.dispatch(spec);
  if (view instanceof EditorView) revealSegmentInView(view, idx);
  if (charStart !== undefined && charEnd !== undefined && charEnd > charStart) {
    const range = segmentCharRangeToDocRange(view.state, idx, charStart, charEnd);
    if (range) view.dispatch({ selection: EditorSelection.range(range.from, range.to), scrollIntoView: true });
  }
  return true;
}

export function readTranscriptEditorSelectionText(state: EditorState): string {
  const { from, to } = state.selection.main;
  return from === to ? "" : decodeDocLineToSegmentText(state.sliceDoc(from, to)).trim();
}
