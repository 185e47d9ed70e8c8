import { act, renderHook } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { SegmentDto } from "../ipc/projectTypes";
import { FIND_REPLACE_FIND_INPUT_ID, FIND_REPLACE_REPLACE_INPUT_ID, FIND_SEARCH_DEBOUNCE_MS } from "../services/editor/findReplace";
import { dismissToast, getToastSnapshot } from "../services/ui/toast";
import { segmentFixture } from "../test/fixtures";
import type { SaveSegmentsOptions } from "./segmentSavePersistPipeline";
import { useFindReplaceController } from "./useFindReplaceController";

const seg = (i: number, text: string, frozen = false) => segmentFixture(`u${i}`, i, i + 1, { idx: i, text, frozen });

// The controller over a list kept the way the workspace keeps it (ref ahead of the render); no editor view.
// `afterPaint` null: the controller waits for the page's own next frame.
function setup(
  initial: SegmentDto[],
  save: (o?: SaveSegmentsOptions) => Promise<boolean> = async () => true,
  isSaveInFlight = () => false,
  afterPaint: (() => Promise<void>) | null = async () => undefined,
) {
  const saveSegments = vi.fn(save);
  const pushUndo = vi.fn();
  const live = { list: initial };
  const { result } = renderHook(() => {
    const [segments, setSegments] = useState(initial);
    const ref = useRef(initial);
    const publishTextBulk = (next: SegmentDto[] | ((l: SegmentDto[]) => SegmentDto[])) => {
      const list = typeof next === "function" ? next(ref.current) : next;
      ref.current = list;
      live.list = list;
      setSegments(list);
      return list;
    };
    return useFindReplaceController({
      busy: false,
      currentFileId: "f1",
      segments,
      publish: { getCurrentSegmentsSnapshot: () => ref.current, publishTextBulk },
      flushSegmentTextDrafts: () => undefined,
      updateSegmentText: (idx, text) => void publishTextBulk((l) => l.map((s, i) => (i === idx ? { ...s, text } : s))),
      pushUndo,
      saveSegments,
      isSaveInFlight,
      setSelectedIdx: () => undefined,
      afterPaint: afterPaint ?? undefined,
    });
  });
  return { result, live, saveSegments, pushUndo };
}

const enter = (init: KeyboardEventInit = {}) => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", cancelable: true, ...init })));
// An Enter pressed in one of the panel's fields (the panel itself is not rendered here).
const enterIn = (fieldId: string, init: KeyboardEventInit = {}) => {
  const field = document.createElement("input");
  field.id = fieldId;
  document.body.append(field);
  act(() => void field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true, ...init })));
  field.remove();
};
const lastToast = () => getToastSnapshot()[0] ?? null;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  dismissToast();
});

describe("the search", () => {
  test("typing commits after 320 ms; Enter before that searches at once", () => {
    const { result } = setup([seg(0, "错字错字"), seg(1, "没错")]);
    act(() => result.current.openFindReplace());
    act(() => result.current.setFindReplaceFindText("错"));
    expect(result.current.findReplaceDialog).toMatchObject({ phase: "panel", searchPending: true, searchCommitted: false });
    enter();
    expect(result.current.findReplaceDialog).toMatchObject({ searchPending: false, searchCommitted: true, matchCount: 3, activeMatchIndex: 0 });
    act(() => result.current.setFindReplaceFindText("错字"));
    act(() => void vi.advanceTimersByTime(FIND_SEARCH_DEBOUNCE_MS - 1));
    expect(result.current.findReplaceDialog).toMatchObject({ committedFindQuery: "错" });
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current.findReplaceDialog).toMatchObject({ committedFindQuery: "错字", matchCount: 2 });
  });

  test("a frozen segment is never matched; next and previous wrap", () => {
    const { result } = setup([seg(0, "甲"), seg(1, "甲", true), seg(2, "甲")]);
    act(() => result.current.openFindReplace("甲"));
    expect(result.current.findReplaceDialog).toMatchObject({ matchCount: 2, activeMatchIndex: 0 });
    act(() => result.current.findReplaceGoPrev());
    expect(result.current.findReplaceDialog).toMatchObject({ activeMatchIndex: 1 });
    expect(result.current.findReplaceEditorHighlight).toEqual({ segmentIdx: 2, charStart: 0, charEnd: 1 });
    act(() => result.current.findReplaceGoNext());
    expect(result.current.findReplaceDialog).toMatchObject({ activeMatchIndex: 0 });
  });

  test("nothing opens without segments", () => {
    const { result } = setup([]);
    expect(result.current.findReplaceBlockReason).toBe("当前文件没有语段");
    act(() => result.current.openFindReplace("x"));
    expect(result.current.findReplaceDialog.phase).toBe("closed");
  });
});

describe("replacing", () => {
  test("one Enter after a committed search replaces exactly one match and moves to the next", () => {
    const { result, live } = setup([seg(0, "错错"), seg(1, "错")]);
    act(() => result.current.openFindReplace("错", "对"));
    enter();
    expect(live.list.map((s) => s.text)).toEqual(["对错", "错"]);
    expect(result.current.findReplaceDialog).toMatchObject({ matchCount: 2, activeMatchIndex: 1 });
    enter({ ctrlKey: true });
    expect(live.list.map((s) => s.text)).toEqual(["对错", "对"]);
    expect(result.current.findReplaceDialog).toMatchObject({ matchCount: 1, activeMatchIndex: 0 });
  });

  test("replace-all previews, then saves with the trimmed pair and closes", async () => {
    const { result, live, saveSegments, pushUndo } = setup([seg(0, "阿里和阿里"), seg(1, "阿里", true), seg(2, "去阿里")]);
    act(() => result.current.openFindReplace(" 阿里", "阿狸 "));
    act(() => result.current.setFindReplaceFindText("阿里"));
    act(() => result.current.findReplaceRunSearch());
    act(() => result.current.findReplaceRequestReplaceAll());
    const preview = result.current.findReplaceDialog;
    expect(preview).toMatchObject({ phase: "replaceAllPreview", matchCount: 3, findText: "阿里" });
    expect(live.list[0].text).toBe("阿里和阿里");
    await act(() => result.current.findReplaceConfirmReplaceAll());
    expect(live.list.map((s) => s.text)).toEqual(["阿狸 和阿狸 ", "阿里", "去阿狸 "]);
    expect(pushUndo).toHaveBeenCalledTimes(1);
    expect(saveSegments).toHaveBeenCalledWith({ quiet: true, countHits: true, explicitPairs: [{ beforeText: "阿里", afterText: "阿狸" }] });
    expect(result.current.findReplaceDialog.phase).toBe("closed");
    expect(lastToast()).toMatchObject({ variant: "success", message: "已替换 3 处并已保存；符合条件的将写入纠错记忆" });
  });

  test.each([
    ["a finalised and a first-proofed segment change", "错", "对", 2],
    ["the reviewed segments hold no match", "好", "坏", 0],
    ["the replacement equals the query", "错", "错", 0],
  ])("the preview names the reviewed segments it returns to hand-edited: %s", (_name, query, replacement, reviewed) => {
    const stage = (i: number, text: string, text_stage: SegmentDto["text_stage"]) => ({ ...seg(i, text), text_stage });
    const list = [stage(0, "错一", "finalized"), stage(1, "错二", "first_proof"), stage(2, "错三好", "manual_transcribe"), stage(3, "好错", "auto_transcribe")];
    const { result } = setup(list);
    act(() => result.current.openFindReplace(query, replacement));
    act(() => result.current.findReplaceRequestReplaceAll());
    expect(result.current.findReplaceDialog).toMatchObject({ phase: "replaceAllPreview", reviewedCount: reviewed });
  });

  test.each([
    ["a query of pattern characters is taken literally", ".*", "", ["a.*b", "ab"], ["ab", "ab"]],
    ["an empty replacement removes exactly the matches", "e", "", ["college", "free", "没有"], ["collg", "fr", "没有"]],
  ])("replace-all: %s", async (_name, query, replacement, texts, stored) => {
    const { result, live } = setup(texts.map((t, i) => seg(i, t)));
    act(() => result.current.openFindReplace(query, replacement));
    act(() => result.current.findReplaceRequestReplaceAll());
    await act(() => result.current.findReplaceConfirmReplaceAll());
    expect(live.list.map((s) => s.text)).toEqual(stored);
  });

  test("a query equal to the replacement saves without a pair and says 已处理", async () => {
    const { result, saveSegments } = setup([seg(0, "甲甲"), seg(1, "甲")]);
    act(() => result.current.openFindReplace("甲", "甲"));
    act(() => result.current.findReplaceRequestReplaceAll());
    await act(() => result.current.findReplaceConfirmReplaceAll());
    expect(saveSegments).toHaveBeenCalledWith(expect.objectContaining({ explicitPairs: [] }));
    expect(lastToast()).toMatchObject({ variant: "info", message: "已处理 3 处并已保存" });
  });

  test("while a confirmed replace-all runs, the preview shows its step: the replace, then the save", async () => {
    let release: (ok: boolean) => void = () => undefined;
    const { result, live } = setup([seg(0, "错错"), seg(1, "错")], () => new Promise<boolean>((resolve) => (release = resolve)));
    act(() => result.current.openFindReplace("错", "对"));
    act(() => result.current.findReplaceRequestReplaceAll());
    expect(result.current.findReplaceDialog).toMatchObject({ phase: "replaceAllPreview", applying: null });
    let done: Promise<void> = Promise.resolve();
    act(() => void (done = result.current.findReplaceConfirmReplaceAll()));
    expect(result.current.findReplaceDialog).toMatchObject({ phase: "replaceAllPreview", applying: "replace" });
    expect(live.list[0].text).toBe("错错");
    await act(async () => void (await Promise.resolve()));
    await vi.waitFor(() => expect(result.current.findReplaceDialog).toMatchObject({ applying: "save" }));
    expect(live.list.map((s) => s.text)).toEqual(["对对", "对"]);
    await act(async () => {
      release(true);
      await done;
    });
    expect(result.current.findReplaceDialog.phase).toBe("closed");
  });

  test("confirmed while an autosave is in flight, the replace-all saves once that save has ended, with its pair", async () => {
    // The autosave is held open until the test lets it end; meanwhile a save is refused.
    let autosaving = true;
    const { result, live, saveSegments } = setup([seg(0, "错错"), seg(1, "错")], async () => !autosaving, () => autosaving);
    act(() => result.current.openFindReplace("错", "对"));
    act(() => result.current.findReplaceRequestReplaceAll());
    let done: Promise<void> = Promise.resolve();
    act(() => void (done = result.current.findReplaceConfirmReplaceAll()));
    await act(async () => void (await vi.advanceTimersByTimeAsync(1_000)));
    expect(lastToast()).toBeNull();
    expect(result.current.findReplaceDialog).toMatchObject({ phase: "replaceAllPreview", applying: "save" });
    expect(saveSegments).not.toHaveBeenCalled();
    autosaving = false;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1_000);
      await done;
    });
    expect(saveSegments).toHaveBeenCalledTimes(1);
    expect(saveSegments).toHaveBeenCalledWith(expect.objectContaining({ explicitPairs: [{ beforeText: "错", afterText: "对" }] }));
    expect(live.list.map((s) => s.text)).toEqual(["对对", "对"]);
    expect(result.current.findReplaceDialog.phase).toBe("closed");
    expect(lastToast()).toMatchObject({ variant: "success", message: "已替换 3 处并已保存；符合条件的将写入纠错记忆" });
  });

  test("a hidden page, which draws no frames, still applies and saves a confirmed replace-all", async () => {
    const noFrames = vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 0);
    try {
      const { result, live, saveSegments } = setup([seg(0, "错错"), seg(1, "错")], undefined, undefined, null);
      act(() => result.current.openFindReplace("错", "对"));
      act(() => result.current.findReplaceRequestReplaceAll());
      let done: Promise<void> = Promise.resolve();
      act(() => void (done = result.current.findReplaceConfirmReplaceAll()));
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1_000);
        await done;
      });
      expect(live.list.map((s) => s.text)).toEqual(["对对", "对"]);
      expect(saveSegments).toHaveBeenCalledTimes(1);
      expect(result.current.findReplaceDialog.phase).toBe("closed");
    } finally {
      noFrames.mockRestore();
    }
  });

  test("a failing save keeps the replaced texts and the preview, with a warning; back returns to the panel", async () => {
    const { result, live } = setup([seg(0, "错")], async () => false);
    act(() => result.current.openFindReplace("错", "对"));
    act(() => result.current.findReplaceRequestReplaceAll());
    await act(() => result.current.findReplaceConfirmReplaceAll());
    expect(live.list[0].text).toBe("对");
    expect(result.current.findReplaceDialog).toMatchObject({ phase: "replaceAllPreview", applying: null });
    expect(lastToast()).toMatchObject({ variant: "warning", message: "已全部替换，但保存失败，请稍后手动保存以写入纠错记忆" });
    act(() => result.current.findReplaceCancelReplaceAllPreview());
    expect(result.current.findReplaceDialog).toMatchObject({ phase: "panel", findText: "错", replaceText: "对", matchCount: 0, activeMatchIndex: -1 });
  });
});

// The keys pressed in the find field right after typing the query mean the same whether or not the
// search's debounce has run meanwhile (the timer is held or let run).
describe("keys in the find field after typing the query", () => {
  const texts = ["college", "没有", "free"];
  const typeQuery = (debounceRan: boolean) => {
    const run = setup(texts.map((t, i) => seg(i, t)));
    act(() => run.result.current.openFindReplace());
    act(() => run.result.current.setFindReplaceFindText("e"));
    if (debounceRan) act(() => void vi.advanceTimersByTime(FIND_SEARCH_DEBOUNCE_MS));
    return run;
  };

  test.each([false, true])("Enter, the replacement, then replace-all store every match replaced and count them all (debounce ran: %s)", async (debounceRan) => {
    const { result, live, saveSegments } = typeQuery(debounceRan);
    enterIn(FIND_REPLACE_FIND_INPUT_ID);
    act(() => result.current.setFindReplaceReplaceText("E"));
    act(() => result.current.findReplaceRequestReplaceAll());
    const preview = result.current.findReplaceDialog;
    await act(() => result.current.findReplaceConfirmReplaceAll());
    expect(saveSegments).toHaveBeenCalledTimes(1);
    expect(live.list.map((s) => s.text)).toEqual(["collEgE", "没有", "frEE"]);
    expect(preview).toMatchObject({ phase: "replaceAllPreview", matchCount: 4 });
    expect(lastToast()).toMatchObject({ variant: "success", message: "已替换 4 处并已保存；符合条件的将写入纠错记忆" });
  });

  const keyCases = [
    { name: "Enter, then Enter in the replace field replaces one match and moves on", fields: [FIND_REPLACE_FIND_INPUT_ID, FIND_REPLACE_REPLACE_INPUT_ID], lastKey: {}, stored: ["collEge", "没有", "free"], position: "第 2/3 处" },
    { name: "Enter, then Shift+Enter goes to the last match", fields: [FIND_REPLACE_FIND_INPUT_ID, FIND_REPLACE_FIND_INPUT_ID], lastKey: { shiftKey: true }, stored: texts, position: "第 4/4 处" },
    { name: "Ctrl+Enter replaces nothing", fields: [FIND_REPLACE_FIND_INPUT_ID], lastKey: { ctrlKey: true }, stored: texts, position: null },
  ];
  test.each(keyCases.flatMap((c) => [false, true].map((debounceRan) => ({ ...c, debounceRan }))))(
    "$name (debounce ran: $debounceRan)",
    ({ fields, lastKey, stored, position, debounceRan }) => {
      const { result, live } = typeQuery(debounceRan);
      act(() => result.current.setFindReplaceReplaceText("E"));
      fields.forEach((field, i) => enterIn(field, i === fields.length - 1 ? lastKey : {}));
      expect(live.list.map((s) => s.text)).toEqual(stored);
      const dialog = result.current.findReplaceDialog;
      if (position && dialog.phase === "panel") expect(`第 ${dialog.activeMatchIndex + 1}/${dialog.matchCount} 处`).toBe(position);
      else expect(dialog.phase).toBe("panel");
    },
  );
});

describe("where the focus goes after the panel's keys", () => {
  // The panel's two fields as the page has them; the controller focuses by id.
  const fields = () => {
    const find = document.createElement("input");
    find.id = FIND_REPLACE_FIND_INPUT_ID;
    const replace = document.createElement("input");
    replace.id = FIND_REPLACE_REPLACE_INPUT_ID;
    document.body.append(find, replace);
    return { find, replace, remove: () => [find, replace].forEach((f) => f.remove()) };
  };
  const pressEnterIn = (field: HTMLElement) => act(() => void field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true })));
  const nextFrame = () => act(() => void vi.advanceTimersToNextFrame());

  // What happens between the key and the panel's next frame, and where the focus must be after it.
  const cases = [
    { name: "a press on the replace field keeps the focus there", meanwhile: "replace", after: "replace" },
    { name: "the focus lost to the page goes back to the find field", meanwhile: "blur", after: "find" },
    { name: "the focus left in the find field stays", meanwhile: "nothing", after: "find" },
  ] as const;

  test.each(cases)("Enter in the find field, then before the next frame: $name", ({ meanwhile, after }) => {
    const f = fields();
    try {
      const { result } = setup([seg(0, "college"), seg(1, "free")]);
      act(() => result.current.openFindReplace("e"));
      nextFrame();
      expect(document.activeElement).toBe(f.find);
      pressEnterIn(f.find);
      if (meanwhile === "replace") f.replace.focus();
      if (meanwhile === "blur") f.find.blur();
      nextFrame();
      expect(document.activeElement).toBe(after === "find" ? f.find : f.replace);
    } finally {
      f.remove();
    }
  });

  test("Ctrl+F opens the panel; a press on the replace field before its first frame keeps the focus there", () => {
    const f = fields();
    const editorLine = document.createElement("div");
    editorLine.tabIndex = 0;
    document.body.append(editorLine);
    try {
      const { result } = setup([seg(0, "college"), seg(1, "free")]);
      editorLine.focus();
      act(() => result.current.triggerFindReplaceShortcut());
      f.replace.focus();
      nextFrame();
      expect(document.activeElement).toBe(f.replace);
    } finally {
      f.remove();
      editorLine.remove();
    }
  });
});
