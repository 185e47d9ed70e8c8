import { EditorView } from "@codemirror/view";
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { SegmentDto } from "../../ipc/projectTypes";
import { segmentFixture } from "../../test/fixtures";
import { readSegmentMeta } from "../../services/editor/transcript/transcriptDocModel";
import { primarySegmentIdx } from "../../services/editor/transcript/transcriptSelectionField";
import { cutTranscriptSelection, MULTI_LINE_EDIT_REFUSED_MESSAGE, pasteTranscriptClipboard } from "../../services/editor/transcript/transcriptGuards";
import { toast } from "../../services/ui/toast";
import { FIRST_SCREEN_LINES } from "../../services/editor/transcript/transcriptFirstScreen";
import { isTranscriptSegmentVisible } from "../../services/editor/transcript/transcriptFilterVisibility";
import { shouldSkipTranscriptExternalStructureSync } from "../../services/editor/transcript/transcriptStructurePersist";
import {
  dispatchTranscriptApplyTextsBulk,
  dispatchTranscriptDeleteIndices,
  dispatchTranscriptEditorSelection,
  dispatchTranscriptInsertAt,
  dispatchTranscriptMergeWithNext,
  dispatchTranscriptPanelHighlight,
  dispatchTranscriptSplitAtTime,
  flushEditorTextProjection,
  getTranscriptEditorView,
  getTranscriptProjectionSnapshot,
  persistTranscriptStructureFromView,
} from "../../services/editor/transcriptEditorRegistry";
import { TEXT_BRIDGE_DEBOUNCE_MS, TranscriptEditorCore, type TranscriptEditorCoreProps } from "./TranscriptEditorCore";

const seg = (idx: number, text: string, extra: Partial<SegmentDto> = {}) => segmentFixture(`u${idx}`, idx, idx + 1, { idx, text, ...extra });

const three = () => [seg(0, "甲"), seg(1, "乙"), seg(2, "丙")];

function mount(over: Partial<TranscriptEditorCoreProps> = {}) {
  const updateSegmentText = vi.fn();
  const props: TranscriptEditorCoreProps = { segments: three(), fileId: "f1", initialPrimaryIdx: 1, updateSegmentText, onSelectSegment: vi.fn(), ...over };
  const utils = render(<TranscriptEditorCore {...props} />);
  const view = EditorView.findFromDOM(utils.container.querySelector(".cm-editor") as HTMLElement)!;
  return { ...utils, view, props, updateSegmentText };
}

const typeAt = (view: EditorView, line: number, text: string) =>
  act(() => view.dispatch({ changes: { from: view.state.doc.line(line).to, insert: text }, userEvent: "input.type" }));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the transcript editor view", () => {
  test("mounts one line per segment, seeded on the host's index, and registers itself", () => {
    const { view, container, unmount } = mount();
    expect(view.state.doc.toString()).toBe("甲\n乙\n丙");
    expect(primarySegmentIdx(view.state)).toBe(1);
    expect(getTranscriptProjectionSnapshot()).toMatchObject({ primaryIdx: 1, lineCount: 3 });
    expect(container.querySelector("[data-transcript-editor-core='1'] [aria-label='语段正文']")).not.toBeNull();
    expect(getTranscriptEditorView()).not.toBeNull();
    unmount();
    expect(getTranscriptEditorView()).toBeNull();
  });

  test("two keystrokes within the pause reach the list as one update with both characters", () => {
    const { view, updateSegmentText } = mount();
    typeAt(view, 2, "a");
    act(() => void vi.advanceTimersByTime(TEXT_BRIDGE_DEBOUNCE_MS - 10));
    typeAt(view, 2, "b");
    expect(updateSegmentText).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(TEXT_BRIDGE_DEBOUNCE_MS));
    expect(updateSegmentText.mock.calls).toEqual([[1, "乙ab"]]);
  });

  test("a text flush takes the pending edit at once and cancels the timer", () => {
    const { view, updateSegmentText } = mount();
    typeAt(view, 3, "x");
    const flushed = vi.fn();
    expect(flushEditorTextProjection(three(), flushed)).toBe(1);
    expect(flushed.mock.calls).toEqual([[2, "丙x"]]);
    act(() => void vi.advanceTimersByTime(200));
    expect(updateSegmentText).not.toHaveBeenCalled();
  });

  test("a frozen flag changed in the list updates the metadata without touching text or caret", () => {
    const { view, rerender, props } = mount();
    const caret = view.state.selection.main.head;
    const next = three().map((s, i) => (i === 0 ? { ...s, frozen: true } : s));
    rerender(<TranscriptEditorCore {...props} segments={next} />);
    expect(readSegmentMeta(view.state)[0].frozen).toBe(true);
    expect(view.state.doc.toString()).toBe("甲\n乙\n丙");
    expect(view.state.selection.main.head).toBe(caret);
  });

  test("a shorter list replaces the document and keeps the previous primary, clamped", () => {
    const { view, rerender, props } = mount({ initialPrimaryIdx: 2 });
    rerender(<TranscriptEditorCore {...props} segments={[seg(0, "一"), seg(1, "二")]} />);
    expect(view.state.doc.toString()).toBe("一\n二");
    expect(primarySegmentIdx(view.state)).toBe(1);
  });

  test.each([
    { change: "the same records in a new list", next: (segments: SegmentDto[]) => ({ segments: [...segments] }), dispatches: false, hidden: [1] },
    { change: "the same visible lines in a new set", next: () => ({ visibleSet: new Set([0, 2]) }), dispatches: false, hidden: [1] },
    { change: "other visible lines", next: () => ({ visibleSet: new Set([1]) }), dispatches: true, hidden: [0, 2] },
  ])("a list given again with $change dispatches a transaction only when the filter moves", ({ next, dispatches, hidden }) => {
    const { view, rerender, props } = mount({ filterActive: true, visibleSet: new Set([0, 2]) });
    const before = view.state;
    rerender(<TranscriptEditorCore {...props} {...next(props.segments)} />);
    expect(view.state !== before).toBe(dispatches);
    expect([0, 1, 2].filter((i) => !isTranscriptSegmentVisible(view.state, i))).toEqual(hidden);
  });

  test("the filter collapses hidden lines and the meta gutter skips them", () => {
    const { view, container } = mount({ filterActive: true, visibleSet: new Set([0, 2]) });
    expect(view.state.doc.lines).toBe(3);
    const labels = [...container.querySelectorAll(".cm-transcript-meta-index")]
      .filter((e) => (e.closest(".cm-gutterElement") as HTMLElement).style.visibility !== "hidden")
      .map((e) => e.textContent);
    expect(labels).toEqual(["1.", "3."]);
  });

  test("a right click on either gutter opens the row's menu with its selected text; never while busy", () => {
    const onOpenContextMenu = vi.fn();
    const { view, container, rerender, props } = mount({ onOpenContextMenu });
    act(() => view.dispatch({ selection: { anchor: view.state.doc.line(3).from, head: view.state.doc.line(3).to } }));
    const right = (selector: string) => {
      const marker = container.querySelector(`${selector}[data-segment-idx='2']`) as HTMLElement;
      const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: 5, clientY: 6 });
      act(() => void marker.dispatchEvent(event));
      return event;
    };
    expect(right(".cm-transcript-meta-gutter [data-segment-idx]").defaultPrevented).toBe(true);
    expect(onOpenContextMenu).toHaveBeenLastCalledWith({ x: 5, y: 6, segmentIdx: 2, pointerTimeSec: 2, selectionText: "丙" });
    right(".cm-transcript-stage-gutter [data-segment-idx]");
    expect(onOpenContextMenu).toHaveBeenCalledTimes(2);
    rerender(<TranscriptEditorCore {...props} busy />);
    expect(right(".cm-transcript-meta-gutter [data-segment-idx]").defaultPrevented).toBe(true);
    expect(onOpenContextMenu).toHaveBeenCalledTimes(2);
  });
});

describe("structure edits through the registered view", () => {
  const annotated = () => [
    seg(0, "甲", { annotation: "a", confidence: 0.9, detail: "d0", text_stage: "first_proof" }),
    seg(1, "乙", { annotation: "b", confidence: 0.6, frozen: false }),
    seg(2, "丙", { kind: "speech", confidence: 0.8, annotation: "keep" }),
  ];

  function persist(baseline: SegmentDto[]) {
    const published: SegmentDto[][] = [];
    const pushUndo = vi.fn();
    const onPrimaryIdx = vi.fn();
    expect(persistTranscriptStructureFromView(baseline, { pushUndo, publishStructure: (l) => published.push(l), onPrimaryIdx })).toBe(true);
    return { list: published[0], pushUndo, onPrimaryIdx };
  }

  test("every dispatcher answers false without a view, so callers change the list alone", () => {
    expect(dispatchTranscriptMergeWithNext(three(), 0)).toBe(false);
    expect(dispatchTranscriptPanelHighlight({ segmentIdx: 0, charStart: 0, charEnd: 1 })).toBe(false);
    expect(persistTranscriptStructureFromView(three(), { pushUndo: vi.fn(), publishStructure: vi.fn() })).toBe(false);
  });

  test("a merge persists the merged record with its joined note and lower confidence; other records keep their fields", () => {
    const baseline = annotated();
    const { view } = mount({ segments: baseline, initialPrimaryIdx: 0 });
    typeAt(view, 1, "一");
    expect(dispatchTranscriptMergeWithNext(baseline, 0)).toBe(true);
    const { list, pushUndo, onPrimaryIdx } = persist(baseline);
    expect(shouldSkipTranscriptExternalStructureSync()).toBe(true);
    expect(pushUndo).toHaveBeenCalledTimes(1);
    expect(onPrimaryIdx).toHaveBeenCalledWith(0);
    expect(list.map((s) => [s.idx, s.uid, s.text, s.start_sec, s.end_sec])).toEqual([
      [0, "u0", "甲一乙", 0, 2],
      [1, "u2", "丙", 2, 3],
    ]);
    expect(list[0]).toMatchObject({ annotation: "a\n\n---\n\nb", confidence: 0.6, detail: "d0" });
    expect(list[1]).toMatchObject({ annotation: "keep", confidence: 0.8 });
    act(() => void vi.advanceTimersByTime(0));
    expect(shouldSkipTranscriptExternalStructureSync()).toBe(false);
  });

  test("a split persists a new right half with default fields and leaves the list's resync alone", () => {
    const baseline = [seg(0, "一二三四五六", { start_sec: 0, end_sec: 6, annotation: "n", confidence: 0.7 })];
    const { view, rerender, props } = mount({ segments: baseline, initialPrimaryIdx: 0 });
    expect(dispatchTranscriptSplitAtTime(baseline, 2)).toBe(true);
    const { list } = persist(baseline);
    expect(list.map((s) => s.text)).toEqual(["一二", "三四五六"]);
    expect(list[1]).toMatchObject({ start_sec: 2, end_sec: 6, confidence: null, text_stage: "auto_transcribe", frozen: false });
    expect(list[1].annotation).toBeUndefined();
    expect(list[0]).toMatchObject({ annotation: "n", confidence: 0.7, end_sec: 2 });
    rerender(<TranscriptEditorCore {...props} segments={list} />);
    expect(view.state.doc.toString()).toBe("一二\n三四五六");
    expect(primarySegmentIdx(view.state)).toBe(1);
  });

  test("deleting {0, 2} and inserting a segment keep the document and the list in step", () => {
    const baseline = annotated();
    const { view } = mount({ segments: baseline, initialPrimaryIdx: 2 });
    expect(dispatchTranscriptDeleteIndices(baseline, [0, 2], 2)).toBe(true);
    const after = persist(baseline).list;
    expect(after.map((s) => s.uid)).toEqual(["u1"]);
    const inserted = seg(9, "", { uid: "new", start_sec: 5, end_sec: 6, text_stage: "manual_transcribe" });
    expect(dispatchTranscriptInsertAt(after, 1, inserted)).toBe(true);
    expect(persist(after).list.map((s) => [s.uid, s.idx])).toEqual([["u1", 0], ["new", 1]]);
    expect(view.state.doc.lines).toBe(2);
  });

  test("a bulk text update that touches a frozen line is dropped whole", () => {
    const { view } = mount({ segments: [seg(0, "甲"), seg(1, "乙", { frozen: true }), seg(2, "丙")] });
    act(() => void dispatchTranscriptApplyTextsBulk([{ segmentIdx: 0, text: "A" }, { segmentIdx: 1, text: "B" }]));
    expect(view.state.doc.toString()).toBe("甲\n乙\n丙");
  });

  test("the panel highlight marks the decoded range and moves with typed text", () => {
    const { view, container } = mount({ segments: [seg(0, "前\n后文本")] });
    act(() => void dispatchTranscriptPanelHighlight({ segmentIdx: 0, charStart: 2, charEnd: 4 }));
    expect(container.querySelector(".cm-transcript-panel-highlight")?.textContent).toBe("后文");
    act(() => view.dispatch({ changes: { from: 0, insert: "x" }, userEvent: "input.type" }));
    expect(container.querySelector(".cm-transcript-panel-highlight")?.textContent).toBe("后文");
  });

  test("the play control stays disabled with its reason until a toggle is given, and shows pause while the primary plays", () => {
    const { container, unmount } = mount();
    const buttons = [...container.querySelectorAll<HTMLButtonElement>(".cm-transcript-play")];
    expect(buttons.length).toBe(3);
    expect(buttons.every((b) => b.disabled && b.title === "播本语段（音频尚未就绪）")).toBe(true);
    unmount();
    const toggle = vi.fn();
    const playing = mount({ onToggleSegmentPlay: toggle, isSelectedSegmentPlaying: true });
    const active = playing.container.querySelector<HTMLButtonElement>(".cm-transcript-play--active")!;
    expect(active.dataset.segmentIdx).toBe("1");
    expect(active.getAttribute("aria-label")).toBe("暂停语段播放");
    active.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 }));
    expect(toggle).toHaveBeenCalledWith(1);
  });
});

describe("a long file opens on its first screen of lines", () => {
  const many = (n: number) => Array.from({ length: n }, (_, i) => seg(i, `第${i}行`));
  const restArrives = () => act(() => void vi.advanceTimersByTime(300));

  test("the rest of the lines follows in a later task, with their meta", () => {
    const list = many(500);
    const { view } = mount({ segments: list, initialPrimaryIdx: 0 });
    expect(view.state.doc.lines).toBe(FIRST_SCREEN_LINES);
    expect(view.state.doc.line(1).text).toBe("第0行");
    restArrives();
    expect(view.state.doc.toString()).toBe(list.map((s) => s.text).join("\n"));
    expect(readSegmentMeta(view.state).map((m) => m.uid)).toEqual(list.map((s) => s.uid));
    expect(getTranscriptProjectionSnapshot().lineCount).toBe(500);
  });

  test("text typed before the rest arrives stays and reaches the list", () => {
    const { view, updateSegmentText } = mount({ segments: many(500), initialPrimaryIdx: 0 });
    typeAt(view, 3, "改");
    restArrives();
    expect(view.state.doc.line(3).text).toBe("第2行改");
    expect(view.state.doc.lines).toBe(500);
    expect(updateSegmentText.mock.calls).toEqual([[2, "第2行改"]]);
  });

  test("a controller reaching for a line further down gets the whole document first", () => {
    const { view } = mount({ segments: many(500), initialPrimaryIdx: 0 });
    expect(dispatchTranscriptEditorSelection(400)).toBe(true);
    expect(view.state.doc.lines).toBe(500);
    expect(primarySegmentIdx(view.state)).toBe(400);
  });

  test("a list changed before the rest arrives is shown as changed", () => {
    const { view, rerender, props } = mount({ segments: many(500), initialPrimaryIdx: 0 });
    const next = props.segments.map((s, i) => (i === 300 ? { ...s, text: "外部改动" } : i === 1 ? { ...s, frozen: true } : s));
    rerender(<TranscriptEditorCore {...props} segments={next} />);
    restArrives();
    expect(view.state.doc.line(301).text).toBe("外部改动");
    expect(readSegmentMeta(view.state)[1].frozen).toBe(true);
  });

  test("a short file, or a selection further down, mounts every line at once", () => {
    expect(mount({ segments: many(2 * FIRST_SCREEN_LINES), initialPrimaryIdx: 0 }).view.state.doc.lines).toBe(2 * FIRST_SCREEN_LINES);
    const { view } = mount({ segments: many(500), initialPrimaryIdx: 300 });
    expect(view.state.doc.lines).toBe(500);
    expect(primarySegmentIdx(view.state)).toBe(300);
  });
});

describe("keys over several rows", () => {
  const five = () => ["甲一", "乙二", "丙三", "丁四", "戊五"].map((text, i) => seg(i, text));
  const press = (view: EditorView, key: string, shiftKey = false) =>
    act(() => void view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key, shiftKey, bubbles: true, cancelable: true })));
  const caret = (view: EditorView) => view.state.selection.main.head;
  const clipboard = { readText: async () => "贴", writeText: async () => undefined };

  // Each case: the rows the keys selected, then what the user does over them.
  test.each<[string, (view: EditorView) => void, (view: EditorView) => Promise<unknown> | void]>([
    ["Shift+↓ twice, then a letter", (v) => [1, 2].forEach(() => press(v, "ArrowDown", true)), (v) => void v.dispatch({ changes: { from: caret(v), insert: "Q" }, userEvent: "input.type" })],
    ["Shift+↑, then a letter", (v) => press(v, "ArrowUp", true), (v) => void v.dispatch({ changes: { from: caret(v), insert: "Q" }, userEvent: "input.type" })],
    ["Shift+↓, then Delete", (v) => press(v, "ArrowDown", true), (v) => void v.dispatch({ changes: { from: caret(v), to: caret(v) + 1 }, userEvent: "delete.forward" })],
    ["Shift+↓, then Backspace", (v) => press(v, "ArrowDown", true), (v) => void v.dispatch({ changes: { from: caret(v) - 1, to: caret(v) }, userEvent: "delete.backward" })],
    ["Shift+↓, then an input method's text", (v) => press(v, "ArrowDown", true), (v) => void v.dispatch({ changes: { from: caret(v), insert: "拼" }, userEvent: "input.type.compose" })],
    ["Shift+↓, then a paste", (v) => press(v, "ArrowDown", true), (v) => pasteTranscriptClipboard(v, clipboard)],
    ["Shift+↓, then a cut", (v) => press(v, "ArrowDown", true), (v) => cutTranscriptSelection(v, clipboard)],
    ["a text selection from one row into the next, then a paste", (v) => void v.dispatch({ selection: { anchor: 1, head: 4 } }), (v) => pasteTranscriptClipboard(v, clipboard)],
  ])("%s: no row changes and the user is told why", async (_name, select, edit) => {
    const info = vi.spyOn(toast, "info");
    const { view, updateSegmentText } = mount({ segments: five() });
    select(view);
    expect(getTranscriptProjectionSnapshot().selectedSet.size + (view.state.selection.main.empty ? 0 : 1)).toBeGreaterThan(1);
    await act(async () => void (await edit(view)));
    act(() => void vi.advanceTimersByTime(TEXT_BRIDGE_DEBOUNCE_MS * 2));
    expect(view.state.doc.toString()).toBe(five().map((s) => s.text).join("\n"));
    expect(updateSegmentText).not.toHaveBeenCalled();
    expect(info).toHaveBeenCalledWith(MULTI_LINE_EDIT_REFUSED_MESSAGE);
    info.mockRestore();
  });

  test("Shift+↓ twice selects the rows it crossed; a plain key after ↓ edits the one row shown selected", () => {
    const { view, container, updateSegmentText } = mount({ segments: five() });
    press(view, "ArrowDown", true);
    press(view, "ArrowDown", true);
    expect([...getTranscriptProjectionSnapshot().selectedSet].sort()).toEqual([1, 2, 3]);
    expect([...container.querySelectorAll(".cm-transcript-row-in, .cm-transcript-row-primary")].map((el) => el.textContent)).toEqual(["乙二", "丙三", "丁四"]);
    press(view, "ArrowDown");
    expect([...getTranscriptProjectionSnapshot().selectedSet]).toEqual([4]);
    act(() => view.dispatch({ changes: { from: caret(view), insert: "Q" }, userEvent: "input.type" }));
    act(() => void vi.advanceTimersByTime(TEXT_BRIDGE_DEBOUNCE_MS * 2));
    expect(updateSegmentText.mock.calls).toEqual([[4, "Q戊五"]]);
  });
});
