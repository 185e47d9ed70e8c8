import { EditorView } from "@codemirror/view";
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { SegmentDto } from "../../ipc/projectTypes";
import { segmentFixture } from "../../test/fixtures";
import { readSegmentMeta } from "../../services/editor/transcript/transcriptDocModel";
import { primarySegmentIdx } from "../../services/editor/transcript/transcriptSelectionField";
import { flushEditorTextProjection, getTranscriptEditorView, getTranscriptProjectionSnapshot } from "../../services/editor/transcriptEditorRegistry";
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

  test("the filter collapses hidden lines and the meta gutter skips them", () => {
    const { view, container } = mount({ filterActive: true, visibleSet: new Set([0, 2]) });
    expect(view.state.doc.lines).toBe(3);
    const labels = [...container.querySelectorAll(".cm-transcript-meta-index")]
      .filter((e) => (e.closest(".cm-gutterElement") as HTMLElement).style.visibility !== "hidden")
      .map((e) => e.textContent);
    expect(labels).toEqual(["1.", "3."]);
  });
});
