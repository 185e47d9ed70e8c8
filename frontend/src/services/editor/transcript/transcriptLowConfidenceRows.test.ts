import type { EditorState } from "@codemirror/state";
import { describe, expect, test } from "vitest";
import type { SegmentDto } from "../../../ipc/projectTypes";
import { segmentFixture } from "../../../test/fixtures";
import { buildTranscriptEditorState, segmentDtoToMeta, setSegmentMetaEffect } from "./transcriptDocModel";
import { transcriptLowConfidenceRowsField } from "./transcriptLowConfidenceRows";

const seg = (idx: number, low: boolean): SegmentDto => segmentFixture(`u${idx}`, idx, idx + 1, { idx, text: `第${idx}句`, low_confidence: low });

// 0-based rows that carry the mark.
function markedRows(state: EditorState): number[] {
  const rows: number[] = [];
  const iter = state.field(transcriptLowConfidenceRowsField).iter();
  for (; iter.value; iter.next()) rows.push(state.doc.lineAt(iter.from).number - 1);
  return rows;
}

describe("low-confidence row marks", () => {
  test("come from the segments' stored flag and follow edits and new records", () => {
    let state = buildTranscriptEditorState([seg(0, true), seg(1, false), seg(2, true)], { extensions: [transcriptLowConfidenceRowsField] });
    expect(markedRows(state)).toEqual([0, 2]);
    // Typing in a row keeps every mark on its row.
    state = state.update({ changes: { from: 0, insert: "改" } }).state;
    expect(markedRows(state)).toEqual([0, 2]);
    // Records read again (a reload) replace the marks.
    state = state.update({ effects: setSegmentMetaEffect.of([seg(0, false), seg(1, true), seg(2, false)].map(segmentDtoToMeta)) }).state;
    expect(markedRows(state)).toEqual([1]);
  });
});
