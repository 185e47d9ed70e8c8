// Selection commits (plain, toggle, shift range, a set, arrow moves) and the line washes that show
// them. The caret may move inside the primary line; only these commits move the primary.
import { EditorSelection, type EditorState, type Range, type TransactionSpec } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { readSegmentMeta, setSegmentMetaEffect } from "./transcriptDocModel";
import { resolveNextVisibleSegmentIdx } from "./transcriptFilterVisibility";
import {
  primarySegmentIdx,
  readMultiSelection,
  setTranscriptMultiSelectionEffect,
  transcriptMultiSelectionField,
} from "./transcriptSelectionField";

export type SelectSegmentOptions = { shiftKey?: boolean; toggle?: boolean; scrollIntoView?: boolean; caretPos?: number };

const lineStart = (state: EditorState, idx: number) => state.doc.line(idx + 1).from;

function commit(selectedSet: ReadonlySet<number>, rangeAnchor: number, primaryIdx: number, caret: number, scroll: boolean): TransactionSpec {
  return {
    selection: EditorSelection.cursor(caret),
    effects: [
      setTranscriptMultiSelectionEffect.of({ selectedSet, rangeAnchor, primaryIdx }),
      ...(scroll ? [EditorView.scrollIntoView(caret, { y: "nearest" })] : []),
    ],
    userEvent: "select.segment",
  };
}

export function selectSegmentTransaction(state: EditorState, idx: number, opts: SelectSegmentOptions = {}): TransactionSpec | null {
  const lines = state.doc.lines;
  if (!Number.isInteger(idx) || idx < 0 || idx >= lines) return null;
  const scroll = opts.scrollIntoView !== false;
  const current = readMultiSelection(state);
  const primary = primarySegmentIdx(state);
  if (opts.toggle) {
    const set = new Set(current.selectedSet);
    if (set.size === 0 && primary >= 0) set.add(primary);
    let nextPrimary = primary;
    if (set.has(idx)) {
      set.delete(idx);
      if (set.size === 0) return commit(new Set([0]), 0, 0, 0, scroll);
      if (idx === primary) nextPrimary = Math.min(...set);
    } else {
      set.add(idx);
      nextPrimary = idx;
    }
    const anchor = set.size === 1 ? nextPrimary : current.rangeAnchor;
    return commit(set, anchor, nextPrimary, lineStart(state, nextPrimary), scroll);
  }
  if (opts.shiftKey) {
    const anchor = current.rangeAnchor >= 0 ? current.rangeAnchor : primary >= 0 ? primary : idx;
    const clamp = (i: number) => Math.min(Math.max(i, 0), lines - 1);
    const lo = clamp(Math.min(anchor, idx));
    const hi = clamp(Math.max(anchor, idx));
    const set = new Set<number>();
    for (let i = lo; i <= hi; i += 1) set.add(i);
    return commit(set, anchor, idx, lineStart(state, idx), scroll);
  }
  const line = state.doc.line(idx + 1);
  const caret = opts.caretPos !== undefined && opts.caretPos >= line.from && opts.caretPos <= line.to ? opts.caretPos : line.from;
  return commit(new Set([idx]), idx, idx, caret, scroll);
}

export function selectSegmentIndicesTransaction(
  state: EditorState,
  indices: Iterable<number>,
  primaryIdx: number,
  opts: { scrollIntoView?: boolean } = {},
): TransactionSpec | null {
  const set = new Set([...indices].filter((i) => Number.isInteger(i) && i >= 0 && i < state.doc.lines));
  if (set.size === 0) return null;
  const smallest = Math.min(...set);
  const primary = set.has(primaryIdx) ? primaryIdx : smallest;
  return commit(set, smallest, primary, lineStart(state, primary), opts.scrollIntoView !== false);
}

export function selectSegmentRangeTransaction(state: EditorState, lo: number, hi: number, opts: { scrollIntoView?: boolean } = {}): TransactionSpec | null {
  const a = Math.min(lo, hi);
  const b = Math.max(lo, hi);
  const indices: number[] = [];
  for (let i = a; i <= b; i += 1) indices.push(i);
  return selectSegmentIndicesTransaction(state, indices, b, opts);
}

// Skips lines hidden by the list filter; none when there is nowhere to go.
export function movePrimarySegmentTransaction(state: EditorState, delta: -1 | 1, opts: { shiftKey?: boolean; scrollIntoView?: boolean } = {}): TransactionSpec | null {
  const primary = primarySegmentIdx(state);
  const next = resolveNextVisibleSegmentIdx(state, primary, delta);
  if (next === null || (next === primary && !opts.shiftKey)) return null;
  return selectSegmentTransaction(state, next, { shiftKey: opts.shiftKey, scrollIntoView: opts.scrollIntoView ?? false });
}

const dispatchIf = (view: EditorView, spec: TransactionSpec | null) => {
  if (!spec) return false;
  view.dispatch(spec);
  return true;
};

export const selectSegmentCommand = (view: EditorView, idx: number, opts: SelectSegmentOptions = {}) =>
  dispatchIf(view, selectSegmentTransaction(view.state, idx, opts));
export const selectSegmentIndicesCommand = (view: EditorView, indices: Iterable<number>, primaryIdx: number, opts: { scrollIntoView?: boolean } = {}) =>
  dispatchIf(view, selectSegmentIndicesTransaction(view.state, indices, primaryIdx, opts));
export const selectSegmentRangeCommand = (view: EditorView, lo: number, hi: number, opts: { scrollIntoView?: boolean } = {}) =>
  dispatchIf(view, selectSegmentRangeTransaction(view.state, lo, hi, opts));
export const movePrimarySegmentCommand = (view: EditorView, delta: -1 | 1, opts: { shiftKey?: boolean } = {}) =>
  dispatchIf(view, movePrimarySegmentTransaction(view.state, delta, opts));

export function runTranscriptArrowMove(
  view: EditorView,
  delta: -1 | 1,
  opts: { shiftKey?: boolean; onPrimaryMoved?: (idx: number, o: { shiftKey: boolean; toggle: boolean }) => void } = {},
): boolean {
  if (!movePrimarySegmentCommand(view, delta, opts)) return false;
  opts.onPrimaryMoved?.(primarySegmentIdx(view.state), { shiftKey: Boolean(opts.shiftKey), toggle: false });
  return true;
}

export const shouldConsumeTranscriptContentMousedown = (o: { clickedIdx: number; primaryIdx: number; shiftKey: boolean; toggle: boolean }) =>
  o.shiftKey || o.toggle || o.clickedIdx !== o.primaryIdx;

const primaryWash = Decoration.line({ class: "cm-transcript-row-primary" });
const inSelectionWash = Decoration.line({ class: "cm-transcript-row-in" });
const frozenPrimaryWash = Decoration.line({ class: "cm-transcript-row-frozen-primary" });
const frozenInWash = Decoration.line({ class: "cm-transcript-row-frozen-in" });

function buildWashes(state: EditorState): DecorationSet {
  const sel = readMultiSelection(state);
  const primary = primarySegmentIdx(state);
  const meta = readSegmentMeta(state);
  const indices = [...new Set([...sel.selectedSet, primary])].filter((i) => i >= 0 && i < state.doc.lines).sort((a, b) => a - b);
  const marks: Range<Decoration>[] = indices.map((i) => {
    const frozen = meta[i]?.frozen === true;
    const deco = i === primary ? (frozen ? frozenPrimaryWash : primaryWash) : frozen ? frozenInWash : inSelectionWash;
    return deco.range(lineStart(state, i));
  });
  return Decoration.set(marks);
}

// Rebuilt rather than mapped: a zero-length mark at a line start can get lost when typing there.
export const transcriptSelectionDecorations = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = buildWashes(view.state);
    }
    update(u: ViewUpdate) {
      const changed =
        u.docChanged ||
        u.startState.field(transcriptMultiSelectionField, false) !== u.state.field(transcriptMultiSelectionField, false) ||
        primarySegmentIdx(u.startState) !== primarySegmentIdx(u.state) ||
        u.transactions.some((tr) => tr.effects.some((e) => e.is(setSegmentMetaEffect)));
      if (changed) this.decorations = buildWashes(u.state);
    }
  },
  { decorations: (p) => p.decorations },
);
