import { describe, expect, test } from "vitest";
import { segmentFixture as seg } from "../../test/fixtures";
import { createSegmentUndoHistory, UNDO_LIMIT } from "./segmentUndoHistory";

const list = (text: string) => [seg("a", 0, 1, { text })];

function history() {
  let now = 0;
  const h = createSegmentUndoHistory(() => now);
  return { h, tick: (ms: number) => void (now += ms) };
}

describe("undo history", () => {
  test("text edits in one segment within 1,200 ms of each other form one step", () => {
    const { h, tick } = history();
    h.pushUndoForTextEdit(0, list(""));
    tick(1000);
    h.pushUndoForTextEdit(0, list("ab"));
    tick(1200);
    h.pushUndoForTextEdit(0, list("abc"));
    expect(h.store.getState().undoStack.map((l) => l[0].text)).toEqual([""]);
    expect(h.undo(list("abcd"))?.[0].text).toBe("");
  });

  test.each([
    ["another segment", 1, 100],
    ["a pause over 1,200 ms", 0, 1201],
  ])("%s starts a new step", (_name, segmentIdx, pause) => {
    const { h, tick } = history();
    h.pushUndoForTextEdit(0, list("1"));
    tick(pause);
    h.pushUndoForTextEdit(segmentIdx, list("2"));
    expect(h.store.getState().undoStack).toHaveLength(2);
    expect(h.undo(list("3"))?.[0].text).toBe("2");
  });

  test("keeps the last 40 steps", () => {
    const { h } = history();
    for (let i = 0; i <= UNDO_LIMIT; i++) h.pushUndo(list(String(i)));
    const stack = h.store.getState().undoStack;
    expect(stack).toHaveLength(40);
    expect(stack[0][0].text).toBe("1");
  });

  test("undo fills redo; redo puts the undone list back; a new edit clears redo", () => {
    const { h } = history();
    h.pushUndo(list("before"));
    expect(h.undo(list("after"))?.[0].text).toBe("before");
    expect(h.redo(list("before"))?.[0].text).toBe("after");
    expect(h.undo(list("after"))?.[0].text).toBe("before");
    h.pushUndo(list("before"));
    expect(h.store.getState().redoStack).toEqual([]);
    expect(h.redo(list("x"))).toBeNull();
  });

  test("stored lists are copies; reset empties both stacks and the marker", () => {
    const { h } = history();
    const live = list("kept");
    h.pushUndoForTextEdit(0, live);
    live[0].text = "changed later";
    expect(h.store.getState().undoStack[0][0].text).toBe("kept");
    h.reset();
    expect(h.store.getState()).toEqual({ undoStack: [], redoStack: [], marker: null });
    expect(h.undo(live)).toBeNull();
  });
});
