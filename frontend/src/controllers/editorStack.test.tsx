import { ChangeSet, type Transaction, type TransactionSpec } from "@codemirror/state";
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../ipc/core";
import type { ProjectDetail, SegmentDto } from "../ipc/projectTypes";
import { buildTranscriptEditorState } from "../services/editor/transcript/transcriptDocModel";
import { transcriptFrozenLineGuard, transcriptLineCountGuard } from "../services/editor/transcript/transcriptGuards";
import { transcriptViewCommands } from "../services/editor/transcript/transcriptViewCommands";
import { notifyTranscriptDocEdited, registerTranscriptEditorView, transcriptProjectionStore, type TranscriptEditorHandle } from "../services/editor/transcriptEditorRegistry";
import { getActivityFeedSnapshot } from "../services/ui/activityFeed";
import { toastStore } from "../services/ui/toast";
import { fileDetailFixture, segmentFixture as seg } from "../test/fixtures";
import { answerCommands, SERVE_URL } from "../test/invokeRoutes";
import { getAutoSaveStatus } from "../services/editor/autoSaveStatusStore";
import { AUTOSAVE_DEBOUNCE_MS } from "./useAutoSaveSegments";
import { useProjectBusyState } from "./useProjectBusyState";
import { useProjectEditorState } from "./useProjectEditorState";
import { useProjectLifecycleEditorStack } from "./useProjectLifecycleEditorStack";

vi.mock("../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const project: ProjectDetail = { id: "p", name: "项目", files: [], created_at_ms: 1, updated_at_ms: 1 };

// The answer of a save: the positions at which what was stored differs from what was sent.
function saveAnswer(sent: readonly SegmentDto[], stored: readonly SegmentDto[]) {
  const changedRows: number[] = [];
  for (let i = 0; i < Math.max(sent.length, stored.length); i += 1) {
    if (JSON.stringify(sent[i] ?? null) !== JSON.stringify(stored[i] ?? null)) changedRows.push(i);
  }
  return { storedCount: stored.length, changedRows };
}

// A backend holding one file: saves replace its segments (or go through `onSave`), loads read them back.
function backend(initial: SegmentDto[]) {
  const state = {
    stored: initial,
    saves: [] as Record<string, unknown>[],
    failSave: null as string | null,
    onSave: null as ((segs: SegmentDto[]) => SegmentDto[]) | null,
    // While set, a save's command waits for it: the save stays open.
    hold: null as Promise<void> | null,
  };
  const file = () => fileDetailFixture({ name: " 访谈.wav ", segments: state.stored.map((s) => ({ ...s })) });
  answerCommands(invokeMock, {
    load_file: () => file(),
    project_load: () => ({ ...project, updated_at_ms: state.saves.length + 1 }),
    file_save_segments: async (args) => {
      state.saves.push(args);
      if (state.hold) await state.hold;
      if (state.failSave) throw state.failSave;
      const segs = args.segments as SegmentDto[];
      state.stored = state.onSave ? state.onSave(segs) : segs;
      return saveAnswer(segs, state.stored);
    },
    file_restore_segments_from_edit_log: () => {
      state.stored = [seg("r", 0, 1, { text: "恢复" })];
      return null;
    },
    ui_desktop_log: null,
  });
  return state;
}

async function mountStack() {
  const setError = vi.fn();
  const invalidate = vi.fn();
  let renders = 0;
  const hook = renderHook(() => {
    renders += 1;
    const busyState = useProjectBusyState();
    const editor = useProjectEditorState(setError);
    const stack = useProjectLifecycleEditorStack({ busyState, setError, editor, invalidateProjectFilesCaches: invalidate });
    return { busyState, editor, stack };
  });
  act(() => hook.result.current.editor.setCurrent(project));
  await act(async () => {
    const list = await hook.result.current.editor.openFile("f1");
    hook.result.current.stack.dirty.setSavedSnapshot(list!);
  });
  const api = () => hook.result.current.stack;
  const live = () => api().getCurrentSegmentsSnapshot();
  return { ...hook, setError, invalidate, api, live, renders: () => renders };
}

const toastMessages = () => toastStore.getState().map((t) => t.message);
const lastSave = (db: ReturnType<typeof backend>) => db.saves[db.saves.length - 1];

// An editor view over lines of text: typing changes a line (the list learns it at the next flush).
function fakeEditor(lines: string[], isComposing: () => boolean) {
  const doc = [...lines];
  function* linesAhead(baseline: readonly SegmentDto[]): Generator<[number, string]> {
    for (let i = 0; i < Math.min(doc.length, baseline.length); i += 1) if (doc[i] !== (baseline[i].text ?? "")) yield [i, doc[i]];
  }
  const handle = {
    isComposing,
    linesAhead,
    flushTextProjection: (baseline: readonly SegmentDto[], update: (idx: number, text: string) => void) => {
      const ahead = [...linesAhead(baseline)];
      for (const [i, text] of ahead) update(i, text);
      return ahead.length;
    },
  } as unknown as TranscriptEditorHandle;
  return {
    handle,
    set: (idx: number, text: string) => void (doc[idx] = text),
    type: (idx: number, text: string) => {
      doc[idx] = text;
      notifyTranscriptDocEdited();
    },
  };
}
const threeSegments = () => [seg("a", 0, 1, { text: "甲" }), seg("b", 1, 2, { text: "乙" }), seg("c", 2, 3, { text: "丙" })];

beforeEach(() => {
  jsdom.reconfigure({ url: SERVE_URL });
  localStorage.clear();
  toastStore.setState([], true);
});
afterEach(() => {
  invokeMock.mockReset();
  registerTranscriptEditorView(null);
  transcriptProjectionStore.setState({ primaryIdx: -1, selectedSet: new Set() });
  vi.useRealTimers();
});

describe("saving", () => {
  test("a plain save sends the list with hits counted and the changed line's baseline, re-reads and toasts", async () => {
    const db = backend(threeSegments());
    const m = await mountStack();
    act(() => m.api().mutations.updateSegmentText(1, "乙改"));
    let ok = false;
    await act(async () => void (ok = await m.api().saveSegments()));
    expect(ok).toBe(true);
    expect(lastSave(db)).toMatchObject({
      fileId: "f1",
      countHits: true,
      explicitPairs: [],
      learnBaselineTexts: [{ uid: "b", text: "乙" }],
    });
    expect((lastSave(db).segments as SegmentDto[]).map((s) => [s.idx, s.text, s.text_stage])).toEqual([
      [0, "甲", "auto_transcribe"],
      [1, "乙改", "manual_transcribe"],
      [2, "丙", "auto_transcribe"],
    ]);
    expect(m.api().dirty.hasUnsavedSegmentChanges()).toBe(false);
    expect(m.result.current.editor.current?.updated_at_ms).toBe(2);
    expect(m.invalidate).toHaveBeenCalledWith(["p"]);
    expect(toastMessages()).toContain("保存成功");
  });

  test.each([
    ["quiet with explicit pairs", { quiet: true, explicitPairs: [{ beforeText: "乙", afterText: "已" }] }, { countHits: true, explicitPairs: [{ beforeText: "乙", afterText: "已" }] }],
    ["hits off sends no baseline", { quiet: true, countHits: false }, { countHits: false, learnBaselineTexts: [] }],
    ["a given baseline is sent as given", { quiet: true, learnBaselineTexts: [{ uid: "a", text: "旧" }] }, { learnBaselineTexts: [{ uid: "a", text: "旧" }] }],
  ])("options: %s", async (_name, options, expected) => {
    const db = backend(threeSegments());
    const m = await mountStack();
    await act(async () => void (await m.api().saveSegments(options)));
    expect(lastSave(db)).toMatchObject(expected);
    expect(toastMessages()).not.toContain("保存成功");
  });

  test("the AI-revised uids win over the manual mark", async () => {
    const db = backend(threeSegments());
    const m = await mountStack();
    act(() => m.api().mutations.updateSegmentText(0, "甲改"));
    await act(async () => void (await m.api().saveSegments({ quiet: true, aiRevisedUids: new Set(["a"]) })));
    expect((lastSave(db).segments as SegmentDto[])[0].text_stage).toBe("ai_revised");
  });

  test.each([
    ["no open file", (m: Awaited<ReturnType<typeof mountStack>>) => act(() => m.result.current.editor.closeFile()), "请先打开一个文件后再保存"],
    ["a busy workspace", (m: Awaited<ReturnType<typeof mountStack>>) => act(() => m.result.current.busyState.beginBusy("load")), "处理中，请稍候再保存"],
  ])("refused with %s", async (_name, prepare, message) => {
    const db = backend(threeSegments());
    const m = await mountStack();
    prepare(m);
    let ok = true;
    await act(async () => void (ok = await m.api().saveSegments()));
    expect(ok).toBe(false);
    expect(m.setError).toHaveBeenLastCalledWith(message);
    expect(db.saves).toHaveLength(0);
  });

  test("a save while one runs returns false silently", async () => {
    const db = backend(threeSegments());
    const m = await mountStack();
    let results: boolean[] = [];
    await act(async () => {
      results = await Promise.all([m.api().saveSegments({ quiet: true }), m.api().saveSegments()]);
    });
    expect(results).toEqual([true, false]);
    expect(db.saves).toHaveLength(1);
    expect(toastMessages()).not.toContain("保存成功");
  });

  test("a failed save shows the backend's text and keeps the changes unsaved", async () => {
    const db = backend(threeSegments());
    db.failSave = "数据库已锁定";
    const m = await mountStack();
    act(() => m.api().mutations.updateSegmentText(0, "甲改"));
    let ok = true;
    await act(async () => void (ok = await m.api().saveSegments()));
    expect(ok).toBe(false);
    expect(m.setError).toHaveBeenLastCalledWith("数据库已锁定");
    expect(m.api().dirty.hasUnsavedSegmentChanges()).toBe(true);
  });

  test("a list the backend changed replaces the live one and the same segment stays selected", async () => {
    const db = backend([seg("a", 0, 1), seg("b", 1, 2), seg("c", 2, 12)]);
    db.onSave = (segs) => [segs[0], segs[2]].map((s) => (s.uid === "c" ? { ...s, end_sec: 10 } : s));
    const m = await mountStack();
    act(() => m.result.current.editor.setSelectedIdx(2));
    await act(async () => void (await m.api().saveSegments({ quiet: true })));
    expect(m.live().map((s) => [s.uid, s.end_sec])).toEqual([["a", 1], ["c", 10]]);
    expect(m.result.current.editor.selectedIdx).toBe(1);
    expect(m.api().dirty.hasUnsavedSegmentChanges()).toBe(false);
  });

  // The file is read back only when the save's answer says it holds something else than was sent.
  test.each([
    { name: "stored as sent: no re-read, the typed text shown and saved", onSave: null, reads: 0, texts: ["甲改", "乙", "丙"] },
    {
      name: "a text stored otherwise: re-read, the stored text shown",
      onSave: (segs: SegmentDto[]) => segs.map((s) => (s.uid === "b" ? { ...s, text: "乙（整理）" } : s)),
      reads: 1,
      texts: ["甲改", "乙（整理）", "丙"],
    },
    {
      name: "a row another writer added: re-read, the stored list shown",
      onSave: (segs: SegmentDto[]) => [...segs, seg("d", 3, 4, { text: "丁" })],
      reads: 1,
      texts: ["甲改", "乙", "丙", "丁"],
    },
  ])("$name", async ({ onSave, reads, texts }) => {
    const db = backend(threeSegments());
    db.onSave = onSave;
    const m = await mountStack();
    act(() => m.api().mutations.updateSegmentText(0, "甲改"));
    const loadsBefore = invokeMock.mock.calls.filter(([cmd]) => cmd === "load_file").length;
    let ok = false;
    await act(async () => void (ok = await m.api().saveSegments({ quiet: true })));
    expect(ok).toBe(true);
    expect(invokeMock.mock.calls.filter(([cmd]) => cmd === "load_file").length - loadsBefore).toBe(reads);
    expect(m.live().map((s) => s.text)).toEqual(texts);
    expect(m.api().dirty.hasUnsavedSegmentChanges()).toBe(false);
  });

  test("an unchanged re-read keeps the live list object", async () => {
    backend(threeSegments());
    const m = await mountStack();
    const before = m.live();
    await act(async () => void (await m.api().saveSegments({ quiet: true })));
    expect(m.live()).toBe(before);
  });
});

describe("typing while a save runs", () => {
  // A save whose command waits until released, with text typed meanwhile.
  async function typeDuringSave(m: Awaited<ReturnType<typeof mountStack>>, db: ReturnType<typeof backend>) {
    let release!: () => void;
    db.hold = new Promise<void>((resolve) => (release = resolve));
    act(() => m.api().mutations.updateSegmentText(0, "甲1"));
    let saving!: Promise<boolean>;
    act(() => void (saving = m.api().saveSegments({ quiet: true })));
    await act(async () => await Promise.resolve());
    act(() => m.api().mutations.updateSegmentText(0, "甲12"));
    db.hold = null;
    release();
    let ok = false;
    await act(async () => void (ok = await saving));
    return ok;
  }

  test("a long list, whose save gives the page turns between its steps: what was typed meanwhile stays unsaved, the rest is stored", async () => {
    const long = Array.from({ length: 1500 }, (_, i) => seg(`u${i}`, i, i + 1, { text: `第${i}句` }));
    const db = backend(long);
    const m = await mountStack();
    expect(await typeDuringSave(m, db)).toBe(true);
    expect(db.stored.map((s) => s.text)).toEqual(long.map((s, i) => (i === 0 ? "甲1" : s.text)));
    expect(m.live()[0].text).toBe("甲12");
    expect(m.live().slice(1).map((s) => s.text)).toEqual(long.slice(1).map((s) => s.text));
    expect(m.api().dirty.hasUnsavedSegmentChanges()).toBe(true);
    let ok = false;
    await act(async () => void (ok = await m.api().saveSegments({ quiet: true })));
    expect(ok).toBe(true);
    expect(db.stored[0].text).toBe("甲12");
    expect(m.api().dirty.hasUnsavedSegmentChanges()).toBe(false);
  });

  test("the typed text stays in the list and unsaved; the next autosave stores it", async () => {
    vi.useFakeTimers();
    const db = backend(threeSegments());
    const m = await mountStack();
    expect(await typeDuringSave(m, db)).toBe(true);
    expect(db.stored[0].text).toBe("甲1");
    expect(m.live()[0].text).toBe("甲12");
    expect(m.api().dirty.hasUnsavedSegmentChanges()).toBe(true);
    expect(getAutoSaveStatus()).toBe("pending");
    await act(async () => void (await vi.advanceTimersByTimeAsync(AUTOSAVE_DEBOUNCE_MS - 1)));
    expect(db.saves).toHaveLength(1);
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    await act(async () => void (await vi.runAllTimersAsync()));
    expect(db.saves).toHaveLength(2);
    expect(db.stored[0].text).toBe("甲12");
    expect(m.api().dirty.hasUnsavedSegmentChanges()).toBe(false);
    expect(getAutoSaveStatus()).toBe("saved");
  });
});

describe("autosave", () => {
  test("one quiet save 1,500 ms after the last change; a change meanwhile restarts the wait", async () => {
    vi.useFakeTimers();
    const db = backend(threeSegments());
    const m = await mountStack();
    expect(getAutoSaveStatus()).toBe("saved");
    act(() => m.api().mutations.updateSegmentText(0, "甲1"));
    expect(getAutoSaveStatus()).toBe("pending");
    act(() => void vi.advanceTimersByTime(1000));
    act(() => m.api().mutations.updateSegmentText(0, "甲12"));
    act(() => void vi.advanceTimersByTime(AUTOSAVE_DEBOUNCE_MS - 1));
    expect(db.saves).toHaveLength(0);
    await act(async () => void vi.advanceTimersByTime(1));
    await act(async () => void (await vi.runAllTimersAsync()));
    expect(db.saves).toHaveLength(1);
    expect(lastSave(db)).toMatchObject({ countHits: true });
    expect((lastSave(db).segments as SegmentDto[])[0].text).toBe("甲12");
    expect(toastMessages()).not.toContain("保存成功");
    expect(getAutoSaveStatus()).toBe("saved");
  });

  test("nothing is saved while an input-method composition runs", async () => {
    vi.useFakeTimers();
    const db = backend(threeSegments());
    const m = await mountStack();
    act(() => m.api().mutations.updateSegmentText(0, "甲1"));
    let composing = true;
    registerTranscriptEditorView(fakeEditor(["甲1", "乙", "丙"], () => composing).handle);
    await act(async () => void (await vi.advanceTimersByTimeAsync(AUTOSAVE_DEBOUNCE_MS * 3)));
    expect(db.saves).toHaveLength(0);
    composing = false;
    act(() => m.api().mutations.updateSegmentText(0, "甲12"));
    await act(async () => void (await vi.advanceTimersByTimeAsync(AUTOSAVE_DEBOUNCE_MS)));
    expect(db.saves).toHaveLength(1);
  });

  // The footer and the leave guard tell the same: what the guard would find unsaved (after moving the
  // editor's text into the list) shows as pending, never as saved.
  test("a change made during a composition shows as pending at once, and is saved once the composition ends", async () => {
    vi.useFakeTimers();
    const db = backend(threeSegments());
    const m = await mountStack();
    let composing = true;
    const editor = fakeEditor(["甲", "乙", "丙"], () => composing);
    registerTranscriptEditorView(editor.handle);
    expect(getAutoSaveStatus()).toBe("saved");
    // The composed text, in the editor and then handed to the list.
    editor.set(0, "甲1");
    act(() => m.api().mutations.updateSegmentText(0, "甲1"));
    expect(getAutoSaveStatus()).toBe("pending");
    await act(async () => void (await vi.advanceTimersByTimeAsync(AUTOSAVE_DEBOUNCE_MS * 3)));
    expect(db.saves).toHaveLength(0);
    expect(getAutoSaveStatus()).toBe("pending");
    composing = false;
    await act(async () => void (await vi.advanceTimersByTimeAsync(AUTOSAVE_DEBOUNCE_MS)));
    await act(async () => void (await vi.runAllTimersAsync()));
    expect(db.saves).toHaveLength(1);
    expect(db.stored[0].text).toBe("甲1");
    expect(getAutoSaveStatus()).toBe("saved");
  });

  test("text typed in the editor that has not reached the list shows as pending, and the next autosave stores it", async () => {
    vi.useFakeTimers();
    const db = backend(threeSegments());
    const m = await mountStack();
    const editor = fakeEditor(["甲", "乙", "丙"], () => false);
    registerTranscriptEditorView(editor.handle);
    expect(getAutoSaveStatus()).toBe("saved");
    act(() => editor.type(1, "乙2"));
    expect(m.live()[1].text).toBe("乙");
    expect(getAutoSaveStatus()).toBe("pending");
    expect(m.api().dirty.hasUnsavedEdits()).toBe(true);
    await act(async () => void (await vi.advanceTimersByTimeAsync(AUTOSAVE_DEBOUNCE_MS)));
    await act(async () => void (await vi.runAllTimersAsync()));
    expect(db.stored[1].text).toBe("乙2");
    expect(getAutoSaveStatus()).toBe("saved");
    expect(m.api().dirty.hasUnsavedEdits()).toBe(false);
  });

  // The status lives outside the workspace, so a long file is not redrawn for it on a keystroke.
  test("a keystroke that turns the status to pending leaves the workspace undrawn", async () => {
    vi.useFakeTimers();
    backend(threeSegments());
    const m = await mountStack();
    const editor = fakeEditor(["甲", "乙", "丙"], () => false);
    registerTranscriptEditorView(editor.handle);
    expect(getAutoSaveStatus()).toBe("saved");
    const before = m.renders();
    act(() => editor.type(1, "乙2"));
    expect(getAutoSaveStatus()).toBe("pending");
    expect(m.renders()).toBe(before);
  });

  test("closing the file clears the timer and goes idle", async () => {
    vi.useFakeTimers();
    const db = backend(threeSegments());
    const m = await mountStack();
    act(() => m.api().mutations.updateSegmentText(0, "甲1"));
    act(() => m.result.current.editor.closeFile());
    await act(async () => void (await vi.advanceTimersByTimeAsync(AUTOSAVE_DEBOUNCE_MS * 2)));
    expect(db.saves).toHaveLength(0);
    expect(getAutoSaveStatus()).toBe("idle");
  });
});

describe("text entry and undo", () => {
  test("typing makes a finalized segment hand-edited at once; undo puts the text and stage back; redo again", async () => {
    backend([seg("a", 0, 1, { text: "甲", text_stage: "finalized", finalize_via: "mark_only" })]);
    const m = await mountStack();
    act(() => m.api().mutations.updateSegmentText(0, "甲乙"));
    expect([m.live()[0].text, m.live()[0].text_stage, m.live()[0].finalize_via]).toEqual(["甲乙", "manual_transcribe", undefined]);
    act(() => m.api().mutations.undo());
    expect([m.live()[0].text, m.live()[0].text_stage, m.live()[0].finalize_via]).toEqual(["甲", "finalized", "mark_only"]);
    expect(m.api().dirty.hasUnsavedSegmentChanges()).toBe(false);
    act(() => m.api().mutations.redo());
    expect(m.live()[0].text).toBe("甲乙");
  });

  test("opening another file empties the history, so undo cannot bring the first file's list", async () => {
    backend(threeSegments());
    const m = await mountStack();
    act(() => m.api().mutations.updateSegmentText(0, "甲改"));
    await act(async () => void (await m.result.current.editor.openFile("f2")));
    expect(m.api().mutations.history.store.getState().undoStack).toHaveLength(0);
  });

  test("nothing changes while busy", async () => {
    backend(threeSegments());
    const m = await mountStack();
    act(() => m.result.current.busyState.beginBusy("save"));
    act(() => m.api().mutations.updateSegmentText(0, "x"));
    expect(m.live()[0].text).toBe("甲");
  });

  // A busy spell that starts between a keystroke and its hand-over to the list (an export, a load)
  // must not leave the text out of what the spell reads, nor out of what the leave guard counts.
  test("text typed before a busy spell is taken into the list when it is read during the spell", async () => {
    backend(threeSegments());
    const m = await mountStack();
    const editor = fakeEditor(["甲", "乙", "丙"], () => false);
    registerTranscriptEditorView(editor.handle);
    act(() => editor.type(1, "乙2"));
    act(() => m.result.current.busyState.beginBusy("export"));
    act(() => m.api().mutations.flushSegmentTextDrafts());
    expect(m.live()[1].text).toBe("乙2");
    expect(m.api().dirty.hasUnsavedSegmentChanges()).toBe(true);
  });

  type Stack = ReturnType<Awaited<ReturnType<typeof mountStack>>["api"]>;
  // A line typed and typed back: undo has a step; undone once, redo has one.
  const typedBack = (a: Stack) => (a.mutations.updateSegmentText(0, "甲改"), a.mutations.updateSegmentText(0, "甲"));
  const typedAndUndone = (a: Stack) => (a.mutations.updateSegmentText(0, "甲改"), a.mutations.undo());
  test.each<[string, (a: Stack) => unknown, ((a: Stack) => unknown)?]>([
    ["merging with the next", (a) => a.structure.mergeWithNextAt(0)],
    ["splitting", (a) => a.structure.splitAtPlayhead(0.5)],
    ["deleting", (a) => a.structure.requestDeleteSegmentAt(1)],
    ["inserting", (a) => a.structure.insertSegmentFromTimeRange(3, 4, 10)],
    ["freezing", (a) => void a.segmentFreeze.toggleSegmentFrozen(0)],
    ["a note", (a) => a.segmentAnnotation.openSegmentAnnotationDialog(0)],
    ["finalizing", (a) => a.saveController.markSegmentFinalized(0)],
    ["undo", (a) => a.mutations.undo(), typedBack],
    ["redo", (a) => a.mutations.redo(), typedAndUndone],
  ])("%s while busy changes nothing and says why on the error line", async (_name, edit, before) => {
    backend(threeSegments());
    const m = await mountStack();
    if (before) act(() => void before(m.api()));
    act(() => m.result.current.busyState.beginBusy("export"));
    m.setError.mockClear();
    await act(async () => void edit(m.api()));
    expect(m.live().map((s) => [s.text, s.frozen ?? false])).toEqual([["甲", false], ["乙", false], ["丙", false]]);
    expect(m.api().segmentAnnotation.annotationDialog.phase).not.toBe("edit");
    expect(m.setError.mock.calls).toEqual([["处理中，请稍候再编辑。"]]);
  });
});

describe("undo and redo: one step per user action, text and stage restored exactly", () => {
  type Step = ["type", number, string] | ["pause", number] | ["finalize", number] | ["firstProof", number] | ["undo"] | ["redo"] | ["save"];
  const run = async (m: Awaited<ReturnType<typeof mountStack>>, step: Step) => {
    const api = m.api();
    switch (step[0]) {
      case "type":
        return act(() => api.mutations.updateSegmentText(step[1], step[2]));
      case "pause":
        return act(() => void vi.advanceTimersByTime(step[1]));
      case "finalize":
        return act(async () => void (await api.saveController.markSegmentFinalized(step[1])));
      case "firstProof":
        return act(async () => void (await api.saveController.markSegmentFirstProof(step[1])));
      case "undo":
        return act(() => api.mutations.undo());
      case "redo":
        return act(() => api.mutations.redo());
      case "save":
        return act(async () => void (await api.saveSegments({ quiet: true })));
    }
  };
  const shape = (list: readonly SegmentDto[]) => list.map((s) => `${s.text}:${s.text_stage}`);

  test.each<[string, Step[], string[]]>([
    ["a finalise is its own step: undo takes the mark back and keeps the typing", [["type", 0, "甲改"], ["finalize", 0], ["undo"]], ["甲改:manual_transcribe", "乙:auto_transcribe", "丙:auto_transcribe"]],
    [
      "undo, a save, redo: the 定稿 mark comes back and is stored",
      [["type", 0, "甲改"], ["finalize", 0], ["undo"], ["save"], ["redo"]],
      ["甲改:finalized", "乙:auto_transcribe", "丙:auto_transcribe"],
    ],
    [
      "one undo after typing and two marks takes back the last mark only",
      [["type", 0, "甲改"], ["finalize", 1], ["firstProof", 2], ["undo"]],
      ["甲改:manual_transcribe", "乙:finalized", "丙:auto_transcribe"],
    ],
    [
      "three undos take back the two marks, then the typing",
      [["type", 0, "甲改"], ["finalize", 1], ["firstProof", 2], ["undo"], ["undo"], ["undo"]],
      ["甲:auto_transcribe", "乙:auto_transcribe", "丙:auto_transcribe"],
    ],
    [
      "undoing a finalise of saved text puts the earlier stage back in the store too",
      [["type", 0, "甲改"], ["save"], ["finalize", 0], ["undo"]],
      ["甲改:manual_transcribe", "乙:auto_transcribe", "丙:auto_transcribe"],
    ],
    [
      "typing after a short pause joins the step; after a long pause it starts a new one",
      [["type", 0, "甲1"], ["pause", 500], ["type", 0, "甲12"], ["pause", 1300], ["type", 0, "甲123"], ["undo"]],
      ["甲12:manual_transcribe", "乙:auto_transcribe", "丙:auto_transcribe"],
    ],
    [
      "typing right after a mark in the same segment is a step of its own",
      [["type", 0, "甲1"], ["finalize", 0], ["type", 0, "甲12"], ["undo"]],
      ["甲1:finalized", "乙:auto_transcribe", "丙:auto_transcribe"],
    ],
    [
      "undo of typing in a finalised segment brings the text and the mark back, also after a save",
      [["finalize", 0], ["type", 0, "甲改"], ["save"], ["undo"]],
      ["甲:finalized", "乙:auto_transcribe", "丙:auto_transcribe"],
    ],
  ])("%s", async (_name, steps, expected) => {
    vi.useFakeTimers();
    const db = backend(threeSegments());
    const m = await mountStack();
    for (const step of steps) await run(m, step);
    expect(shape(m.live())).toEqual(expected);
    await run(m, ["save"]);
    expect(shape(m.live())).toEqual(expected);
    expect(shape(db.stored)).toEqual(expected);
  });
});

describe("confirmations", () => {
  test.each([
    ["finalising an edited segment", "finalize", "甲改", { countHits: true }, ["finalized", "confirm_edit"]],
    ["finalising an unchanged segment", "finalize", null, { countHits: false, learnBaselineTexts: [] }, ["finalized", "mark_only"]],
    ["marking first proof", "firstProof", null, { countHits: false }, ["first_proof", undefined]],
  ] as const)("%s", async (_name, kind, typed, expected, stored) => {
    const db = backend(threeSegments());
    const m = await mountStack();
    if (typed) act(() => m.api().mutations.updateSegmentText(0, typed));
    let ok = false;
    await act(async () => {
      ok = kind === "finalize" ? await m.api().saveController.markSegmentFinalized(0) : await m.api().saveController.markSegmentFirstProof(0);
    });
    expect(ok).toBe(true);
    expect(lastSave(db)).toMatchObject(expected);
    expect([db.stored[0].text_stage, db.stored[0].finalize_via]).toEqual(stored);
    expect(toastMessages()).not.toContain("保存成功");
  });

  test("an already finalized segment returns true without a save", async () => {
    const db = backend([seg("a", 0, 1, { text_stage: "finalized", finalize_via: "mark_only" })]);
    const m = await mountStack();
    let ok = false;
    await act(async () => void (ok = await m.api().saveController.confirmSegmentEditAndAdvance(0)));
    expect(ok).toBe(true);
    expect(db.saves).toHaveLength(0);
  });

  test("a failed confirmation warns", async () => {
    const db = backend(threeSegments());
    db.failSave = "磁盘已满";
    const m = await mountStack();
    await act(async () => void (await m.api().saveController.markSegmentFinalized(1)));
    expect(toastMessages()).toContain("定稿失败：请稍候再试（可能正在自动保存）");
  });
});

describe("freezing and notes", () => {
  test("three selected with one frozen freeze all; toggling again unfreezes all", async () => {
    const db = backend([seg("a", 0, 1), seg("b", 1, 2, { frozen: true }), seg("c", 2, 3), seg("d", 3, 4)]);
    const m = await mountStack();
    transcriptProjectionStore.setState({ primaryIdx: 0, selectedSet: new Set([0, 1, 2]) });
    await act(async () => void (await m.api().segmentFreeze.toggleSegmentFrozen()));
    expect(db.stored.map((s) => s.frozen)).toEqual([true, true, true, false]);
    expect(lastSave(db)).toMatchObject({ countHits: false, learnBaselineTexts: [] });
    await act(async () => void (await m.api().segmentFreeze.toggleSegmentFrozen()));
    expect(db.stored.map((s) => s.frozen)).toEqual([false, false, false, false]);
    expect(m.api().mutations.history.store.getState().undoStack).toHaveLength(2);
  });

  test("a failed freeze save puts the flags back and says so", async () => {
    const db = backend(threeSegments());
    db.failSave = "数据库已锁定";
    const m = await mountStack();
    let ok = true;
    await act(async () => void (ok = await m.api().segmentFreeze.toggleSegmentFrozen(1)));
    expect(ok).toBe(false);
    expect(m.live().map((s) => s.frozen)).toEqual([false, false, false]);
    expect(m.setError).toHaveBeenLastCalledWith("冻结状态保存失败，请重试");
  });

  test("a note is stored trimmed; a blank note on a segment without one closes without a save", async () => {
    const db = backend(threeSegments());
    const m = await mountStack();
    act(() => m.api().segmentAnnotation.openSegmentAnnotationDialog(1));
    expect(m.api().segmentAnnotation.annotationDialog).toEqual({ phase: "edit", segmentIdx: 1, draft: "", hadAnnotation: false });
    await act(async () => void (await m.api().segmentAnnotation.saveSegmentAnnotation("   ")));
    expect(db.saves).toHaveLength(0);
    expect(m.api().segmentAnnotation.annotationDialog.phase).toBe("closed");
    act(() => m.api().segmentAnnotation.openSegmentAnnotationDialog(1));
    act(() => m.api().segmentAnnotation.setSegmentAnnotationDraft("  核对人名  "));
    await act(async () => void (await m.api().segmentAnnotation.saveSegmentAnnotation()));
    expect(db.stored[1].annotation).toBe("核对人名");
    expect(lastSave(db)).toMatchObject({ countHits: false });
  });

  test("a failed note save puts the previous note back", async () => {
    const db = backend([seg("a", 0, 1, { annotation: "旧" })]);
    db.failSave = "数据库已锁定";
    const m = await mountStack();
    act(() => m.api().segmentAnnotation.openSegmentAnnotationDialog(0));
    await act(async () => void (await m.api().segmentAnnotation.clearSegmentAnnotation()));
    expect(m.live()[0].annotation).toBe("旧");
    expect(m.setError).toHaveBeenLastCalledWith("备注保存失败，请重试");
  });
});

describe("restore from the edit log", () => {
  test("restores, takes the list as saved, empties undo and reports to the activity feed", async () => {
    backend(threeSegments());
    const m = await mountStack();
    act(() => m.api().mutations.updateSegmentText(0, "甲改"));
    await act(() => m.api().saveController.restoreEditorFromEditLog(7));
    expect(invokeMock).toHaveBeenCalledWith("file_restore_segments_from_edit_log", { fileId: "f1", editLogId: 7 });
    expect(m.live().map((s) => s.text)).toEqual(["恢复"]);
    expect(m.api().dirty.hasUnsavedSegmentChanges()).toBe(false);
    expect(m.api().mutations.history.store.getState().undoStack).toHaveLength(0);
    expect(m.result.current.busyState.busy).toBe(false);
    const item = getActivityFeedSnapshot()[0];
    expect([item.kind, item.fileLabel, item.message]).toEqual(["edit_history", "访谈.wav", "已恢复到所选历史版本"]);
  });

  test("refused while busy", async () => {
    backend(threeSegments());
    const m = await mountStack();
    act(() => m.result.current.busyState.beginBusy("load"));
    await act(() => m.api().saveController.restoreEditorFromEditLog(7));
    expect(toastMessages()).toContain("处理中，请稍候再恢复");
    expect(invokeMock).not.toHaveBeenCalledWith("file_restore_segments_from_edit_log", expect.anything());
  });
});

describe("replace all", () => {
  // A view over the real document state: every transaction that changes the document is kept.
  function mountView(segments: readonly SegmentDto[]) {
    const extensions = [transcriptLineCountGuard, transcriptFrozenLineGuard];
    const edits: Transaction[] = [];
    const view = {
      state: buildTranscriptEditorState(segments, { extensions }),
      dispatch: (...specs: TransactionSpec[]) => {
        const tr = view.state.update(...specs);
        if (tr.docChanged) edits.push(tr);
        view.state = tr.state;
      },
    };
    registerTranscriptEditorView({
      view,
      commands: transcriptViewCommands,
      flushTextProjection: () => 0,
      // The view's text is always the list's: nothing typed is ahead of it.
      linesAhead: () => [][Symbol.iterator](),
      isComposing: () => false,
      applySegments: (next: readonly SegmentDto[]) => void (view.state = buildTranscriptEditorState(next, { extensions })),
      syncMetaFromSegments: () => true,
      select: () => true,
      focusSegment: () => undefined,
    } as unknown as TranscriptEditorHandle);
    return { edits, lines: () => view.state.doc.toString().split("\n") };
  }

  test("every match in one editor transaction built in one pass; the exact texts shown, saved and taken back by one undo", async () => {
    const texts = Array.from({ length: 2000 }, (_, i) => (i % 7 === 3 ? `第${i}条没有匹配` : `第${i}条语段${i % 5 === 0 ? "，语段语段" : ""}的正文`));
    const db = backend(texts.map((text, i) => seg(`u${i}`, i, i + 1, { text, frozen: i === 10 })));
    const m = await mountStack();
    const view = mountView(m.live());
    const expected = texts.map((t, i) => (i === 10 ? t : t.replaceAll("语段", "片段")));
    act(() => m.api().findReplace.openFindReplace("语段", "片段"));
    act(() => m.api().findReplace.findReplaceRequestReplaceAll());
    const undoSteps = m.api().mutations.history.store.getState().undoStack.length;
    const compose = vi.spyOn(ChangeSet.prototype, "compose");
    await act(async () => m.api().findReplace.findReplaceConfirmReplaceAll());
    expect(view.edits).toHaveLength(1);
    expect(compose).not.toHaveBeenCalled();
    compose.mockRestore();
    expect(view.lines()).toEqual(expected);
    expect(m.live().map((s) => s.text)).toEqual(expected);
    expect((lastSave(db).segments as SegmentDto[]).map((s) => s.text)).toEqual(expected);
    expect(m.api().mutations.history.store.getState().undoStack).toHaveLength(undoSteps + 1);
    act(() => m.api().mutations.undo());
    expect(m.live().map((s) => s.text)).toEqual(texts);
    expect(view.lines()).toEqual(texts);
  });
});
