import { EditorSelection, EditorState } from "@codemirror/state";
import { afterEach, expect, test } from "vitest";
import { executeEditorShortcut, type EditorShortcutContext } from "./useEditorShortcutDispatcher";
import { manualCorrectionDialogStore, closeManualCorrectionMemoryDialog } from "../services/glossary/manualCorrectionDialogStore";
import { registerTranscriptEditorView, type TranscriptEditorHandle } from "../services/editor/transcriptEditorRegistry";

function withSelection(doc: string, from: number, to: number) {
  const state = EditorState.create({ doc, selection: EditorSelection.single(from, to) });
  registerTranscriptEditorView({ view: { state } } as unknown as TranscriptEditorHandle);
}

const ctx = { segmentCount: () => 2, selectedIdx: 0 } as unknown as EditorShortcutContext;

afterEach(() => {
  registerTranscriptEditorView(null);
  closeManualCorrectionMemoryDialog();
});

test.each([
  ["a selection within one line opens the dialog with it, trimmed", "说到智控 系统\n第二行", 2, 5, { kind: "confirm", wrong: "智控", right: "", alsoAddToGlossary: false }],
  ["a blank selection leaves the key to others", "说到  系统\n第二行", 2, 4, null],
  ["a collapsed selection does nothing", "说到智控\n第二行", 2, 2, null],
  ["a selection across lines does nothing", "说到智控\n第二行", 2, 7, null],
])("the correction-memory shortcut: %s", (_name, doc, from, to, expected) => {
  withSelection(doc, from, to);
  const handled = executeEditorShortcut("workflow.addCorrectionMemory", ctx);
  expect(handled).toBe(expected !== null);
  const state = manualCorrectionDialogStore.getState();
  if (expected) expect(state).toMatchObject(expected);
  else expect(state.kind).toBe("closed");
});
