// Small document-state fields behind the row chrome: whether the primary segment is playing on its
// own, whether segment playback loops, the find/rule-correction highlight, and the row-height strip
// on the hovered row.
import { StateEffect, StateField, type EditorState, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { transcriptHoverSegmentField } from "./transcriptSelectionField";
import { segmentCharRangeToDocRange } from "./transcriptStructure";

const booleanField = (effect: ReturnType<typeof StateEffect.define<boolean>>) =>
  StateField.define<boolean>({
    create: () => false,
    update: (value, tr) => tr.effects.reduce((v, e) => (e.is(effect) ? e.value : v), value),
  });

export const setTranscriptScopedPlayingEffect = StateEffect.define<boolean>();
export const transcriptScopedPlayingField = booleanField(setTranscriptScopedPlayingEffect);
export const setTranscriptSegmentLoopEffect = StateEffect.define<boolean>();
export const transcriptSegmentLoopField = booleanField(setTranscriptSegmentLoopEffect);

export const readTranscriptScopedPlaying = (state: EditorState) => state.field(transcriptScopedPlayingField, false) ?? false;

export type TranscriptPanelHighlight = { segmentIdx: number; charStart: number; charEnd: number };
export const setTranscriptPanelHighlightEffect = StateEffect.define<TranscriptPanelHighlight | null>();

type PanelHighlightValue = { highlight: TranscriptPanelHighlight | null; marks: DecorationSet };
const panelHighlightMark = Decoration.mark({ class: "cm-transcript-panel-highlight" });

function panelHighlightMarks(state: EditorState, h: TranscriptPanelHighlight | null): DecorationSet {
  const range = h ? segmentCharRangeToDocRange(state, h.segmentIdx, h.charStart, h.charEnd) : null;
  return range && range.to > range.from ? Decoration.set([panelHighlightMark.range(range.from, range.to)]) : Decoration.none;
}

// The mark is rebuilt when the highlight changes and moves with the text otherwise.
export const transcriptPanelHighlightField = StateField.define<PanelHighlightValue>({
  create: () => ({ highlight: null, marks: Decoration.none }),
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setTranscriptPanelHighlightEffect)) return { highlight: e.value, marks: panelHighlightMarks(tr.state, e.value) };
    return tr.docChanged ? { highlight: value.highlight, marks: value.marks.map(tr.changes) } : value;
  },
  provide: (f) => EditorView.decorations.from(f, (v) => v.marks),
});

export const readTranscriptPanelHighlight = (state: EditorState) => state.field(transcriptPanelHighlightField, false)?.highlight ?? null;

export const TRANSCRIPT_ROW_RESIZE_LABEL = "上下拖动调节语段高度（字号联动）";

class RowResizeStripWidget extends WidgetType {
  constructor(readonly drag: (strip: HTMLElement, event: PointerEvent) => void) {
    super();
  }
  eq() {
    return true;
  }
  toDOM() {
    const strip = document.createElement("div");
    strip.className = "cm-transcript-row-resize";
    strip.setAttribute("role", "separator");
    strip.setAttribute("aria-orientation", "horizontal");
    strip.setAttribute("aria-label", TRANSCRIPT_ROW_RESIZE_LABEL);
    strip.addEventListener("pointerdown", (e) => {
      e.preventDefault();
      e.stopPropagation();
      this.drag(strip, e);
    });
    return strip;
  }
  ignoreEvent() {
    return true;
  }
}

// The strip along the bottom edge of the hovered row.
export function createTranscriptRowHeightResizeExtensions(drag: (strip: HTMLElement, event: PointerEvent) => void): Extension {
  const host = Decoration.line({ class: "cm-transcript-row-resize-host" });
  const widget = new RowResizeStripWidget(drag);
  const build = (state: EditorState): DecorationSet => {
    const hover = state.field(transcriptHoverSegmentField, false);
    if (hover === null || hover === undefined || hover < 0 || hover >= state.doc.lines) return Decoration.none;
    const line = state.doc.line(hover + 1);
    return Decoration.set([host.range(line.from), Decoration.widget({ widget, side: 1 }).range(line.to)]);
  };
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view.state);
      }
      update(u: ViewUpdate) {
        if (u.docChanged || u.startState.field(transcriptHoverSegmentField, false) !== u.state.field(transcriptHoverSegmentField, false)) this.decorations = build(u.state);
      }
    },
    { decorations: (p) => p.decorations },
  );
}
