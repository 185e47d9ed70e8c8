// A long file's document is mounted with its first screen of lines, so that they are drawn before
// the rest is built; the rest of the lines is appended in a following task.
import type { StateEffect } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import type { SegmentDto } from "../../../ipc/projectTypes";
import { joinEncodedSegmentTexts, segmentDtoToMeta, setSegmentMetaEffect, transcriptStructureEditAnnotation } from "./transcriptDocModel";

export const FIRST_SCREEN_LINES = 100;

// The lines to mount first, or null to mount them all: a short list, or a selection that is not
// among the first lines (the view then opens on lines further down).
export function firstScreenOf(segments: readonly SegmentDto[], primaryIdx: number): readonly SegmentDto[] | null {
  if (segments.length <= 2 * FIRST_SCREEN_LINES || primaryIdx >= FIRST_SCREEN_LINES / 2) return null;
  return segments.slice(0, FIRST_SCREEN_LINES);
}

// Appends the lines of `list` beyond the document's last line and sets every line's meta. The
// lines already shown keep their text (typed text the list does not have yet stays).
export function appendRestOfDocument(view: EditorView, list: readonly SegmentDto[], effects: readonly StateEffect<unknown>[]): void {
  const shown = view.state.doc.lines;
  if (list.length <= shown) return;
  view.dispatch({
    changes: { from: view.state.doc.length, insert: `\n${joinEncodedSegmentTexts(list.slice(shown))}` },
    annotations: transcriptStructureEditAnnotation.of(true),
    effects: [setSegmentMetaEffect.of(list.map(segmentDtoToMeta)), ...effects],
  });
}
