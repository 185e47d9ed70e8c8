// The segment selection kept in the document state (a set with one primary, apart from the text
// caret), and the two transient line markers a selection commit clears: hover and playback focus.
import { StateEffect, StateField, type EditorState, type Transaction } from "@codemirror/state";

export type TranscriptMultiSelection = { selectedSet: ReadonlySet<number>; rangeAnchor: number; primaryIdx: number };
export type TranscriptSelectionCommit = { selectedSet: ReadonlySet<number>; rangeAnchor: number; primaryIdx?: number };

export const setTranscriptMultiSelectionEffect = StateEffect.define<TranscriptSelectionCommit>();

const caretLineIdx = (state: EditorState) => state.doc.lineAt(state.selection.main.head).number - 1;

function nextSelection(value: TranscriptMultiSelection, tr: Transaction): TranscriptMultiSelection {
  for (const effect of tr.effects) {
    if (effect.is(setTranscriptMultiSelectionEffect)) {
      const c = effect.value;
      return { selectedSet: c.selectedSet, rangeAnchor: c.rangeAnchor, primaryIdx: c.primaryIdx ?? caretLineIdx(tr.state) };
    }
  }
  if (!tr.docChanged) return value;
  const lines = tr.state.doc.lines;
  const kept = [...value.selectedSet].filter((i) => i < lines);
  const primaryIdx = value.primaryIdx >= 0 && value.primaryIdx < lines ? value.primaryIdx : caretLineIdx(tr.state);
  if (kept.length === 0) return { selectedSet: new Set([primaryIdx]), rangeAnchor: primaryIdx, primaryIdx };
  const rangeAnchor = Math.min(value.rangeAnchor, lines - 1);
  if (kept.length === value.selectedSet.size && rangeAnchor === value.rangeAnchor && primaryIdx === value.primaryIdx) return value;
  return { selectedSet: new Set(kept), rangeAnchor, primaryIdx };
}

export const transcriptMultiSelectionField = StateField.define<TranscriptMultiSelection>({
  create: (state) => ({ selectedSet: new Set(), rangeAnchor: 0, primaryIdx: caretLineIdx(state) }),
  update: nextSelection,
});

export const readMultiSelection = (state: EditorState): TranscriptMultiSelection =>
  state.field(transcriptMultiSelectionField, false) ?? { selectedSet: new Set(), rangeAnchor: 0, primaryIdx: -1 };

// The stored primary when it lies inside the document, else the caret's line.
export function primarySegmentIdx(state: EditorState): number {
  const p = readMultiSelection(state).primaryIdx;
  return p >= 0 && p < state.doc.lines ? p : caretLineIdx(state);
}

export function transcriptMultiSelectionEqual(a: TranscriptMultiSelection, b: TranscriptMultiSelection): boolean {
  if (a === b) return true;
  if (a.rangeAnchor !== b.rangeAnchor || a.primaryIdx !== b.primaryIdx || a.selectedSet.size !== b.selectedSet.size) return false;
  for (const i of a.selectedSet) if (!b.selectedSet.has(i)) return false;
  return true;
}

// A line index that follows the document: clamped on changes, none stays none.
function lineMarkerField(effect: ReturnType<typeof StateEffect.define<number | null>>) {
  return StateField.define<number | null>({
    create: () => null,
    update(value, tr) {
      for (const e of tr.effects) if (e.is(effect)) value = e.value;
      for (const e of tr.effects) if (e.is(setTranscriptMultiSelectionEffect)) value = null;
      if (value !== null && tr.docChanged) value = Math.min(value, tr.state.doc.lines - 1);
      return value;
    },
  });
}

export const setTranscriptHoverSegmentEffect = StateEffect.define<number | null>();
export const transcriptHoverSegmentField = lineMarkerField(setTranscriptHoverSegmentEffect);
export const setTranscriptPlaybackFocusEffect = StateEffect.define<number | null>();
export const transcriptPlaybackFocusField = lineMarkerField(setTranscriptPlaybackFocusEffect);
