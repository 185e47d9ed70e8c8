import { EditorSelection, type EditorState, type TransactionSpec } from "@codemirror/state";
import { describe, expect, it, vi } from "vitest";
import type { SegmentDto } from "../../../ipc/projectTypes";
import { segmentFixture } from "../../../test/fixtures";
import { resetSegmentListFilter } from "../segmentListFilter";
import {
  buildTranscriptEditorState,
  readSegmentMeta,
  serializeTranscriptEditorState,
  setSegmentMetaEffect,
  TRANSCRIPT_NEWLINE_ESCAPE,
  transcriptStructureEditAnnotation,
} from "./transcriptDocModel";
import {
  computeFilterHiddenRuns,
  getTranscriptFilterHiddenRuns,
  setTranscriptFilterCriteriaEffect,
  setTranscriptFilterVisibleEffect,
  transcriptFilterVisibilityField,
} from "./transcriptFilterVisibility";
import {
  copyTranscriptSelection,
  pasteTranscriptClipboard,
  readClipboardHasText,
  transcriptFrozenLineGuard,
  transcriptLineCountGuard,
  transcriptRefusedEditListener,
} from "./transcriptGuards";
import { movePrimarySegmentTransaction, selectSegmentTransaction } from "./transcriptSelection";
import { primarySegmentIdx, readMultiSelection } from "./transcriptSelectionField";
import {
  deleteSegmentIndicesCommand,
  mergeWithNextCommand,
  segmentCharRangeToDocRange,
  splitSegmentAtMidpointCommand,
  splitSegmentAtTimeCommand,
  type TranscriptViewLike,
} from "./transcriptStructure";
import { formatTranscriptTimestamp } from "./transcriptGutters";

const seg = (idx: number, text: string, extra: Partial<SegmentDto> = {}) =>
  segmentFixture(`u${idx}`, idx * 2, idx * 2 + 2, { idx, text, confidence: 0.9, ...extra });

const list = (n: number, extra: (i: number) => Partial<SegmentDto> = () => ({})) => Array.from({ length: n }, (_, i) => seg(i, `第${i}句`, extra(i)));

const guarded = (segments: SegmentDto[], primary = 0) =>
  buildTranscriptEditorState(segments, { extensions: [transcriptLineCountGuard, transcriptFrozenLineGuard, transcriptFilterVisibilityField], initialPrimaryIdx: primary });

// A state-and-dispatch pair standing in for the view.
function fakeView(state: EditorState): TranscriptViewLike & { state: EditorState } {
  const v = {
    state,
    dispatch: (...specs: TransactionSpec[]) => {
      v.state = v.state.update(...specs).state;
    },
  };
  return v;
}

const lineStart = (s: EditorState, idx: number) => s.doc.line(idx + 1).from;
const lineEnd = (s: EditorState, idx: number) => s.doc.line(idx + 1).to;

describe("document model", () => {
  it("encodes every kind of line break as one mark per break and serialises to LF", () => {
    const state = buildTranscriptEditorState([seg(0, "a\r\nb\rc"), seg(1, "d\ne"), seg(2, "f"), seg(3, "")]);
    expect(state.doc.lines).toBe(4);
    expect(state.doc.line(1).text).toBe(`a${TRANSCRIPT_NEWLINE_ESCAPE}b${TRANSCRIPT_NEWLINE_ESCAPE}c`);
    expect(serializeTranscriptEditorState(state).map((r) => r.text)).toEqual(["a\nb\nc", "d\ne", "f", ""]);
  });

  it("turns an edited line manual and keeps the list object when nothing needs to change", () => {
    const state = buildTranscriptEditorState([seg(0, "甲", { text_stage: "first_proof" }), seg(1, "乙", { text_stage: "manual_transcribe" })]);
    const before = readSegmentMeta(state);
    const edited = state.update({ changes: { from: lineEnd(state, 0), insert: "丙" } }).state;
    expect(readSegmentMeta(edited)[0]).toMatchObject({ uid: "u0", stage: "manual_transcribe", finalizeVia: null });
    expect(readSegmentMeta(edited)[1]).toBe(before[1]);
    const again = edited.update({ changes: { from: lineEnd(edited, 1), insert: "丁" } }).state;
    expect(readSegmentMeta(again)).toBe(readSegmentMeta(edited));
    expect(serializeTranscriptEditorState(again).map((r) => [r.uid, r.text, r.start_sec])).toEqual([
      ["u0", "甲丙", 0],
      ["u1", "乙丁", 2],
    ]);
  });

  it("seeds the primary from the requested index, clamped", () => {
    expect(primarySegmentIdx(buildTranscriptEditorState(list(4), { initialPrimaryIdx: 2 }))).toBe(2);
    expect(primarySegmentIdx(buildTranscriptEditorState(list(4), { initialPrimaryIdx: 9 }))).toBe(3);
    expect(readMultiSelection(buildTranscriptEditorState(list(4), { initialPrimaryIdx: 1 })).selectedSet).toEqual(new Set([1]));
  });
});

describe("guards", () => {
  const frozenSecond = () => guarded([seg(0, "一"), seg(1, "二", { frozen: true }), seg(2, "三")]);
  it.each<[string, (s: EditorState) => TransactionSpec]>([
    ["Backspace at a line start", (s) => ({ changes: { from: lineStart(s, 2) - 1, to: lineStart(s, 2) } })],
    ["Delete at a line end", (s) => ({ changes: { from: lineEnd(s, 0), to: lineEnd(s, 0) + 1 } })],
    ["a replace across lines", (s) => ({ changes: { from: lineStart(s, 0) + 1, to: lineStart(s, 2) + 1, insert: "x" } })],
    ["a typed line break", (s) => ({ changes: { from: lineEnd(s, 0), insert: "\n" } })],
    ["typing into a frozen line", (s) => ({ changes: { from: lineEnd(s, 1), insert: "x" } })],
  ])("drops %s", (_name, spec) => {
    const state = frozenSecond();
    expect(state.update(spec(state)).state.doc.toString()).toBe(state.doc.toString());
  });

  it("lets typing into an unfrozen line and a structure-marked replace through", () => {
    const state = frozenSecond();
    expect(state.update({ changes: { from: lineEnd(state, 2), insert: "x" } }).state.doc.line(3).text).toBe("三x");
    const marked = state.update({ changes: { from: 0, to: state.doc.length, insert: "合并" }, annotations: transcriptStructureEditAnnotation.of(true) });
    expect(marked.state.doc.toString()).toBe("合并");
  });

  // Each case: the selection the user made, then the edit the keys make of it.
  it.each<[string, (s: EditorState) => EditorSelection, (s: EditorState) => TransactionSpec, boolean]>([
    ["typing over everything selected", (s) => EditorSelection.single(0, s.doc.length), (s) => ({ changes: { from: 0, to: s.doc.length, insert: "x" }, userEvent: "input.type" }), true],
    ["deleting a selection across lines", (s) => EditorSelection.single(1, lineStart(s, 1) + 1), (s) => ({ changes: { from: 1, to: lineStart(s, 1) + 1 }, userEvent: "delete.selection" }), true],
    ["Backspace at a line start", (s) => EditorSelection.single(lineStart(s, 1)), (s) => ({ changes: { from: lineStart(s, 1) - 1, to: lineStart(s, 1) }, userEvent: "delete.backward" }), false],
    ["a replace of the program's own", (s) => EditorSelection.single(1, lineStart(s, 1) + 1), (s) => ({ changes: { from: 1, to: lineStart(s, 1) + 1, insert: "x" } }), false],
  ])("refusing %s tells the user why: %s", (_name, selection, edit, told) => {
    const tell = vi.fn();
    const plain = buildTranscriptEditorState([seg(0, "一二"), seg(1, "三四")], { extensions: [transcriptLineCountGuard, transcriptRefusedEditListener.of(tell)] });
    const selected = plain.update({ selection: selection(plain) }).state;
    expect(selected.update(edit(selected)).state.doc.toString()).toBe(plain.doc.toString());
    expect(tell).toHaveBeenCalledTimes(told ? 1 : 0);
  });

  it("pastes multi-line text into one line and copies it back with real breaks", async () => {
    let clip = "a\nb";
    const clipboard = { readText: async () => clip, writeText: async (t: string) => void (clip = t) };
    const view = fakeView(guarded([seg(0, "前"), seg(1, "后")]));
    view.dispatch({ selection: EditorSelection.cursor(lineEnd(view.state, 0)) });
    expect(await pasteTranscriptClipboard(view, clipboard)).toBe(true);
    expect(view.state.doc.lines).toBe(2);
    expect(view.state.doc.line(1).text).toBe(`前a${TRANSCRIPT_NEWLINE_ESCAPE}b`);
    clip = "";
    view.dispatch({ selection: EditorSelection.range(lineStart(view.state, 0) + 1, lineEnd(view.state, 0)) });
    expect(await copyTranscriptSelection(view, clipboard)).toBe(true);
    expect(clip).toBe("a\nb");
    view.dispatch({ selection: EditorSelection.range(lineStart(view.state, 0), lineEnd(view.state, 1)) });
    expect(await copyTranscriptSelection(view, clipboard)).toBe(false);
    const failing = { readText: () => Promise.reject(new Error("denied")), writeText: () => Promise.reject(new Error("denied")) };
    expect(await pasteTranscriptClipboard(view, failing)).toBe(false);
    expect(await readClipboardHasText(failing)).toBe(false);
  });
});

describe("structure commands", () => {
  it("splits at a time rounded to the millisecond and refuses a split too close to a bound", () => {
    const baseline = [seg(0, "零一二三四五六七八九", { start_sec: 10, end_sec: 20 })];
    const view = fakeView(guarded(baseline));
    expect(splitSegmentAtTimeCommand(view, baseline, 12.3456)).toBe(true);
    const meta = readSegmentMeta(view.state);
    expect(meta.map((m) => [m.startSec, m.endSec])).toEqual([
      [10, 12.346],
      [12.346, 20],
    ]);
    expect(serializeTranscriptEditorState(view.state).map((r) => r.text)).toEqual(["零一", "二三四五六七八九"]);
    expect(primarySegmentIdx(view.state)).toBe(1);

    const short = [seg(0, "短", { start_sec: 10, end_sec: 10.03 })];
    const shortView = fakeView(guarded(short));
    expect(splitSegmentAtMidpointCommand(shortView, short, 0)).toBe(false);
    expect(splitSegmentAtTimeCommand(shortView, short, 10.015)).toBe(false);
    expect(shortView.state.doc.toString()).toBe("短");
  });

  it("overlays live text before merging", () => {
    const baseline = list(3);
    const view = fakeView(guarded(baseline));
    view.dispatch({ changes: { from: lineEnd(view.state, 1), insert: "改" } });
    expect(mergeWithNextCommand(view, baseline, 1)).toBe(true);
    expect(serializeTranscriptEditorState(view.state).map((r) => r.text)).toEqual(["第0句", "第1句改第2句"]);
    expect(primarySegmentIdx(view.state)).toBe(1);
  });

  it.each<[string, number[], number, number]>([
    ["a sparse set selects the first survivor after the primary", [2, 5, 9], 5, 4],
    ["a contiguous run keeps the editor's primary rule", [3, 4], 4, 3],
    ["the last segments fall back to the last survivor", [8, 9], 9, 7],
  ])("deleting: %s", (_name, indices, primary, expected) => {
    const baseline = list(10);
    const view = fakeView(guarded(baseline, primary));
    expect(deleteSegmentIndicesCommand(view, baseline, indices, primary)).toBe(true);
    expect(view.state.doc.lines).toBe(10 - indices.length);
    expect(primarySegmentIdx(view.state)).toBe(expected);
    expect(readSegmentMeta(view.state).map((m) => m.uid)).not.toContain(`u${indices[0]}`);
  });

  it("deleting the only segment leaves an empty document and list", () => {
    const baseline = list(1);
    const view = fakeView(guarded(baseline));
    expect(deleteSegmentIndicesCommand(view, baseline, [0], 0)).toBe(true);
    expect(view.state.doc.toString()).toBe("");
    expect(serializeTranscriptEditorState(view.state)).toEqual([]);
  });

  it("maps decoded offsets past an embedded break onto the document", () => {
    const state = buildTranscriptEditorState([seg(0, "ab\r\ncd")]);
    expect(segmentCharRangeToDocRange(state, 0, 3, 4)).toEqual({ from: 3, to: 4 });
    expect(segmentCharRangeToDocRange(state, 0, 0, 99)).toEqual({ from: 0, to: 5 });
    expect(segmentCharRangeToDocRange(state, 1, 0, 1)).toBeNull();
  });
});

describe("selection", () => {
  const select = (state: EditorState, idx: number, o: Parameters<typeof selectSegmentTransaction>[2]) => state.update(selectSegmentTransaction(state, idx, o)!).state;
  const summary = (s: EditorState) => {
    const sel = readMultiSelection(s);
    return { set: [...sel.selectedSet].sort((a, b) => a - b), anchor: sel.rangeAnchor, primary: primarySegmentIdx(s) };
  };

  it("Shift-click ranges from the anchor and makes the clicked segment primary", () => {
    const state = select(guarded(list(10)), 7, {});
    expect(summary(select(state, 2, { shiftKey: true }))).toEqual({ set: [2, 3, 4, 5, 6, 7], anchor: 7, primary: 2 });
  });

  it("Ctrl-click adds, removes, and falls back to the first segment when nothing is left", () => {
    let state = select(guarded(list(10)), 3, {});
    state = select(state, 6, { toggle: true });
    expect(summary(state)).toEqual({ set: [3, 6], anchor: 3, primary: 6 });
    state = select(state, 6, { toggle: true });
    expect(summary(state)).toEqual({ set: [3], anchor: 3, primary: 3 });
    state = select(state, 3, { toggle: true });
    expect(summary(state)).toEqual({ set: [0], anchor: 0, primary: 0 });
  });

  it("ArrowDown skips lines hidden by the filter and stops at the last visible line", () => {
    const visible = new Set([0, 1, 2, 3, 10, 11]);
    let state = guarded(list(12), 3);
    state = state.update({ effects: setTranscriptFilterVisibleEffect.of(visible) }).state;
    expect(getTranscriptFilterHiddenRuns(state)).toEqual([{ fromIdx: 4, toIdxInclusive: 9 }]);
    state = state.update(movePrimarySegmentTransaction(state, 1)!).state;
    expect(primarySegmentIdx(state)).toBe(10);
    state = state.update(movePrimarySegmentTransaction(state, 1)!).state;
    expect(primarySegmentIdx(state)).toBe(11);
    expect(movePrimarySegmentTransaction(state, 1)).toBeNull();
  });

  it("a caret move inside the primary line does not move the primary", () => {
    const state = guarded(list(4), 2);
    const moved = state.update({ selection: EditorSelection.cursor(lineStart(state, 3)) }).state;
    expect(primarySegmentIdx(moved)).toBe(2);
  });
});

describe("filter visibility", () => {
  it("hides a segment frozen under an unfrozen-only filter in the transaction that sets metadata", () => {
    const segments = list(4);
    let state = guarded(segments);
    state = state.update({ effects: setTranscriptFilterCriteriaEffect.of({ ...resetSegmentListFilter(), frozen: "unfrozen" }) }).state;
    state = state.update({ effects: setSegmentMetaEffect.of(readSegmentMeta(state).map((m, i) => (i === 2 ? { ...m, frozen: true } : m))) }).state;
    expect(getTranscriptFilterHiddenRuns(state)).toEqual([{ fromIdx: 2, toIdxInclusive: 2 }]);
  });

  it("forms maximal hidden runs", () => {
    expect(computeFilterHiddenRuns(6, new Set([1, 4]))).toEqual([
      { fromIdx: 0, toIdxInclusive: 0 },
      { fromIdx: 2, toIdxInclusive: 3 },
      { fromIdx: 5, toIdxInclusive: 5 },
    ]);
    expect(computeFilterHiddenRuns(6, null)).toEqual([]);
  });
});

describe("gutter time labels", () => {
  it.each([
    [3725.9, "01:02:05"],
    [-4, "00:00:00"],
    [360000, "100:00:00"],
  ])("%s s shows %s", (sec, label) => expect(formatTranscriptTimestamp(sec)).toBe(label));
});
