// The two transaction guards that keep one line per segment and frozen lines unchanged, the marks on
// frozen lines, and the clipboard bridge between the document and ordinary multi-line text.
import { EditorSelection, EditorState, Facet, StateField, type Range, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
import {
  decodeDocLineToSegmentText,
  encodeSegmentTextForDocLine,
  isStructureEdit,
  readSegmentMeta,
  setSegmentMetaEffect,
  type TranscriptViewLike,
} from "./transcriptDocModel";
import { readMultiSelection } from "./transcriptSelectionField";

// Told when the user's typing, deleting, pasting or dropping over several rows is refused.
export const transcriptRefusedEditListener = Facet.define<() => void>();
export const MULTI_LINE_EDIT_REFUSED_MESSAGE = "选区跨越多条语段，输入和删除不会生效：请在一条语段内选择文字后编辑；要改多条语段，请用查找替换或合并语段。";

function selectionSpansLines(state: EditorState): boolean {
  return state.selection.ranges.some((r) => state.doc.lineAt(r.from).number !== state.doc.lineAt(r.to).number);
}

// A text selection across lines, or several rows selected (Shift+arrows, Shift+click, Ctrl+click):
// no single row is what the keys would edit.
export const selectionCoversSeveralRows = (state: EditorState): boolean =>
  selectionSpansLines(state) || readMultiSelection(state).selectedSet.size > 1;

const isUserEdit = (tr: Transaction) =>
  tr.isUserEvent("input.type") || tr.isUserEvent("input.paste") || tr.isUserEvent("input.drop") || tr.isUserEvent("delete") || tr.isUserEvent("move.drop");

// True, and the user told, when an edit over that selection must not happen.
export function refuseEditOverSeveralRows(state: EditorState): boolean {
  if (!selectionCoversSeveralRows(state)) return false;
  for (const tell of state.facet(transcriptRefusedEditListener)) tell();
  return true;
}

export const transcriptCrossRowEditGuard = EditorState.transactionFilter.of((tr) =>
  tr.docChanged && !isStructureEdit(tr) && isUserEdit(tr) && refuseEditOverSeveralRows(tr.startState) ? [] : tr,
);

// Line breaks typed, Backspace at a line start, Delete at a line end: dropped without a word.
export const transcriptLineCountGuard = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged || isStructureEdit(tr) || tr.state.doc.lines === tr.startState.doc.lines) return tr;
  if (isUserEdit(tr)) refuseEditOverSeveralRows(tr.startState);
  return [];
});

export function transactionTouchesFrozenLine(tr: Transaction): boolean {
  const meta = readSegmentMeta(tr.startState);
  if (meta.length === 0) return false;
  const doc = tr.startState.doc;
  let touches = false;
  tr.changes.iterChangedRanges((fromA, toA) => {
    if (touches) return;
    const first = doc.lineAt(fromA).number;
    const last = doc.lineAt(Math.max(fromA, toA - 1)).number;
    for (let n = first; n <= last; n += 1) if (meta[n - 1]?.frozen) touches = true;
  });
  return touches;
}

export const transcriptFrozenLineGuard = EditorState.transactionFilter.of((tr) =>
  tr.docChanged && !isStructureEdit(tr) && transactionTouchesFrozenLine(tr) ? [] : tr,
);

type FrozenMarks = { indices: readonly number[]; decorations: DecorationSet };
const frozenLine = Decoration.line({ class: "cm-transcript-row-frozen" });

function frozenMarksFor(state: EditorState, indices: readonly number[]): DecorationSet {
  const marks: Range<Decoration>[] = indices.filter((i) => i < state.doc.lines).map((i) => frozenLine.range(state.doc.line(i + 1).from));
  return Decoration.set(marks);
}

function frozenIndicesFromMeta(state: EditorState): number[] {
  const out: number[] = [];
  readSegmentMeta(state).forEach((m, i) => {
    if (m.frozen && i < state.doc.lines) out.push(i);
  });
  return out;
}

export const transcriptFrozenLinesField = StateField.define<FrozenMarks>({
  create: (state) => {
    const indices = frozenIndicesFromMeta(state);
    return { indices, decorations: frozenMarksFor(state, indices) };
  },
  update(value, tr) {
    const metaSet = tr.effects.some((e) => e.is(setSegmentMetaEffect));
    if (metaSet || (tr.docChanged && tr.state.doc.lines !== tr.startState.doc.lines)) {
      const indices = frozenIndicesFromMeta(tr.state);
      return { indices, decorations: frozenMarksFor(tr.state, indices) };
    }
    if (tr.docChanged) return { indices: value.indices, decorations: frozenMarksFor(tr.state, value.indices) };
    return value;
  },
  provide: (f) => EditorView.decorations.from(f, (v) => v.decorations),
});

// Clipboard: pasted or dropped text is encoded, copied or cut text decoded.
export const transcriptClipboardFilters = [
  EditorView.clipboardInputFilter.of((text) => encodeSegmentTextForDocLine(text)),
  EditorView.clipboardOutputFilter.of((text) => decodeDocLineToSegmentText(text)),
];

export function transcriptSelectionIsSingleLine(state: EditorState): boolean {
  const { from, to } = state.selection.main;
  return state.doc.lineAt(from).number === state.doc.lineAt(to).number;
}

// The selected text of one line, as segment text; empty for a collapsed or multi-line selection.
export function transcriptSelectedText(state: EditorState): string {
  const { from, to } = state.selection.main;
  return from === to || !transcriptSelectionIsSingleLine(state) ? "" : decodeDocLineToSegmentText(state.sliceDoc(from, to));
}

export type TranscriptClipboardRange = { from: number; to: number; text: string };

export function resolveTranscriptClipboardRange(state: EditorState): TranscriptClipboardRange | null {
  if (!transcriptSelectionIsSingleLine(state)) return null;
  const { from, to } = state.selection.main;
  if (from !== to) return { from, to, text: decodeDocLineToSegmentText(state.sliceDoc(from, to)) };
  const line = state.doc.lineAt(from);
  return { from: line.from, to: line.to, text: decodeDocLineToSegmentText(line.text) };
}

export type ClipboardAccess = { writeText: (text: string) => Promise<void>; readText: () => Promise<string> };
const systemClipboard = (): ClipboardAccess | null => (typeof navigator !== "undefined" && navigator.clipboard ? navigator.clipboard : null);

export async function copyTranscriptSelection(view: TranscriptViewLike, clipboard = systemClipboard()): Promise<boolean> {
  const range = resolveTranscriptClipboardRange(view.state);
  if (!range || range.text === "" || !clipboard) return false;
  try {
    await clipboard.writeText(range.text);
    return true;
  } catch {
    return false;
  }
}

export async function cutTranscriptSelection(view: TranscriptViewLike, clipboard = systemClipboard()): Promise<boolean> {
  if (refuseEditOverSeveralRows(view.state)) return false;
  const range = resolveTranscriptClipboardRange(view.state);
  if (!(await copyTranscriptSelection(view, clipboard)) || !range) return false;
  view.dispatch({ changes: { from: range.from, to: range.to }, selection: EditorSelection.cursor(range.from), userEvent: "delete.cut" });
  return true;
}

export async function pasteTranscriptClipboard(view: TranscriptViewLike, clipboard = systemClipboard()): Promise<boolean> {
  if (!clipboard) return false;
  let text: string;
  try {
    text = await clipboard.readText();
  } catch {
    return false;
  }
  if (refuseEditOverSeveralRows(view.state)) return false;
  const encoded = encodeSegmentTextForDocLine(text);
  const { from, to } = view.state.selection.main;
  view.dispatch({ changes: { from, to, insert: encoded }, selection: EditorSelection.cursor(from + encoded.length), userEvent: "input.paste" });
  return true;
}

export async function readClipboardHasText(clipboard = systemClipboard()): Promise<boolean> {
  try {
    return clipboard !== null && (await clipboard.readText()) !== "";
  } catch {
    return false;
  }
}
