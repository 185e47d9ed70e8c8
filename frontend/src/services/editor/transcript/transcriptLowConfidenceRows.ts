// The mark on rows whose recognised text the engine doubted: it comes from the segments' stored
// flag, so it stays after the finishing toast is gone and after a reload.
import { StateField, type EditorState, type Range } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
import { readSegmentMeta, setSegmentMetaEffect } from "./transcriptDocModel";

export const LOW_CONFIDENCE_ROW_TITLE = "识别置信度低：请对照原声核对";

const lowConfidenceRow = Decoration.line({ class: "cm-transcript-row-low-confidence", attributes: { title: LOW_CONFIDENCE_ROW_TITLE } });

function lowConfidenceMarks(state: EditorState): DecorationSet {
  const marks: Range<Decoration>[] = [];
  readSegmentMeta(state).forEach((m, i) => {
    if (m.lowConfidence && i < state.doc.lines) marks.push(lowConfidenceRow.range(state.doc.line(i + 1).from));
  });
  return Decoration.set(marks);
}

export const transcriptLowConfidenceRowsField = StateField.define<DecorationSet>({
  create: lowConfidenceMarks,
  update(marks, tr) {
    const metaSet = tr.effects.some((e) => e.is(setSegmentMetaEffect));
    if (metaSet || tr.state.doc.lines !== tr.startState.doc.lines) return lowConfidenceMarks(tr.state);
    return tr.docChanged ? marks.map(tr.changes) : marks;
  },
  provide: (f) => EditorView.decorations.from(f),
});
