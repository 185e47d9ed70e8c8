// The window's close request while the open file is being saved, through the real editor stack and
// close gate: the decision waits for the save under way, so a list that save covers closes without a
// question, and text typed after it still asks; "save and quit" never reports a failure the running
// save caused. A segment confirmed a moment before is saved too.
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { invoke, listen, type EventHandler } from "../ipc/core";
import type { ProjectDetail, SegmentDto } from "../ipc/projectTypes";
import { resetAppWindowCloseGuardForTests } from "../services/app/appWindowCloseGuard";
import { fileDetailFixture, segmentFixture as seg } from "../test/fixtures";
import { answerCommands, SERVE_URL } from "../test/invokeRoutes";
import { useAppWindowCloseGuardEffect } from "./useAppWindowCloseGuardEffect";
import { useProjectBusyState } from "./useProjectBusyState";
import { useProjectCloseGateController } from "./useProjectCloseGateController";
import { useProjectEditorState } from "./useProjectEditorState";
import { useProjectLifecycleEditorStack } from "./useProjectLifecycleEditorStack";

vi.mock("../ipc/core", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../ipc/core")>()),
  invoke: vi.fn(),
  listen: vi.fn(),
}));
const invokeMock = vi.mocked(invoke);
const listenMock = vi.mocked(listen);

const project: ProjectDetail = { id: "p", name: "项目", files: [], created_at_ms: 1, updated_at_ms: 1 };

// One file; a save waits while `hold` is set, then stores what it was sent.
function backend(initial: SegmentDto[]) {
  const state = { stored: initial, saves: [] as SegmentDto[][], hold: null as Promise<void> | null, destroyed: 0 };
  const file = () => fileDetailFixture({ segments: state.stored.map((s) => ({ ...s })) });
  answerCommands(invokeMock, {
    load_file: () => file(),
    project_load: () => project,
    file_save_segments: async (args) => {
      const segs = args.segments as SegmentDto[];
      state.saves.push(segs);
      if (state.hold) await state.hold;
      state.stored = segs;
      return { storedCount: segs.length, changedRows: [] };
    },
    unsaved_draft_clear: null,
    unsaved_draft_write: null,
    ui_desktop_log: null,
    "plugin:window|destroy": () => void (state.destroyed += 1),
  });
  return state;
}

let closeRequested: EventHandler<unknown> | null = null;

async function mountWorkspace() {
  const setError = vi.fn();
  const hook = renderHook(() => {
    const busyState = useProjectBusyState();
    const editor = useProjectEditorState(setError);
    const stack = useProjectLifecycleEditorStack({ busyState, setError, editor, invalidateProjectFilesCaches: vi.fn() });
    const gate = useProjectCloseGateController({
      applyDetail: vi.fn(),
      busy: busyState.busy,
      busyReason: busyState.busyReason,
      beginBusy: busyState.beginBusy,
      endBusy: busyState.endBusy,
      runWhenIdle: busyState.runWhenIdle,
      editor,
      dirty: stack.dirty,
      saveSegments: () => stack.saveSegments(),
      flushSegmentTextDrafts: stack.mutations.flushSegmentTextDrafts,
      settlePendingSaves: stack.settlePendingSaves,
      resetMutationHistory: stack.mutations.resetMutationHistory,
      setError,
      setTranscribeHints: vi.fn(),
      projects: [],
    });
    useAppWindowCloseGuardEffect(gate.windowCloseGuardBridge);
    return { editor, stack, gate };
  });
  act(() => hook.result.current.editor.setCurrent(project));
  await act(async () => {
    const list = await hook.result.current.editor.openFile("f1");
    hook.result.current.stack.dirty.setSavedSnapshot(list!);
  });
  const api = () => hook.result.current;
  return {
    api,
    setError,
    type: (idx: number, text: string) => act(() => api().stack.mutations.updateSegmentText(idx, text)),
    // The shell's close request, as the window's close button sends it (the page decides after it).
    requestClose: async () => {
      await vi.waitFor(() => expect(closeRequested).not.toBeNull());
      act(() => void closeRequested!({ event: "kerno://close-requested", payload: null }));
    },
  };
}

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

// An autosave whose command the backend holds open until `release`; resolves once it was sent.
async function startHeldSave(db: ReturnType<typeof backend>, w: Awaited<ReturnType<typeof mountWorkspace>>) {
  const held = deferred();
  db.hold = held.promise;
  const sent = db.saves.length + 1;
  let saving!: Promise<boolean>;
  act(() => void (saving = w.api().stack.saveSegments({ quiet: true })));
  await vi.waitFor(() => expect(db.saves).toHaveLength(sent));
  return { saving: () => saving, release: held.resolve };
}

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));
const threeSegments = () => [seg("a", 0, 1, { text: "甲" }), seg("b", 1, 2, { text: "乙" }), seg("c", 2, 3, { text: "丙" })];

beforeEach(() => {
  jsdom.reconfigure({ url: SERVE_URL });
  resetAppWindowCloseGuardForTests();
  closeRequested = null;
  listenMock.mockImplementation(async (event, handler) => {
    if (event === "kerno://close-requested") closeRequested = handler as EventHandler<unknown>;
    return async () => undefined;
  });
});
afterEach(() => {
  invokeMock.mockReset();
  listenMock.mockReset();
});

test("a close while the save of every edit runs waits for it, then closes without asking", async () => {
  const db = backend(threeSegments());
  const w = await mountWorkspace();
  w.type(0, "甲改");
  const save = await startHeldSave(db, w);
  expect(db.saves).toHaveLength(1);
  await w.requestClose();
  await flush();
  expect(w.api().gate.closeGateOpen).toBe(false);
  expect(db.destroyed).toBe(0);
  save.release();
  await act(async () => void (await save.saving()));
  await vi.waitFor(() => expect(db.destroyed).toBe(1));
  expect(w.api().gate.closeGateOpen).toBe(false);
  expect(db.stored[0].text).toBe("甲改");
});

test("text typed after the running save began still asks, and saving then stores it and closes", async () => {
  const db = backend(threeSegments());
  const w = await mountWorkspace();
  w.type(0, "甲改");
  const save = await startHeldSave(db, w);
  expect(db.saves).toHaveLength(1);
  w.type(1, "乙改");
  await w.requestClose();
  save.release();
  await vi.waitFor(() => expect(w.api().gate.closeGateOpen).toBe(true));
  expect(db.destroyed).toBe(0);
  db.hold = null;
  await act(() => w.api().gate.saveAndClose());
  expect(w.setError).not.toHaveBeenCalledWith("保存失败，请修正后重试或放弃修改。");
  expect(db.stored.map((s) => s.text)).toEqual(["甲改", "乙改", "丙"]);
  expect(db.destroyed).toBe(1);
});

test("a segment confirmed just before the close is saved confirmed, then the window closes", async () => {
  const db = backend(threeSegments());
  const w = await mountWorkspace();
  act(() => void w.api().stack.enqueueConfirmAdvance({ finalize: true, firstProof: false }));
  await w.requestClose();
  await vi.waitFor(() => expect(db.destroyed).toBe(1));
  expect(db.saves).toHaveLength(1);
  expect(db.stored[0].text_stage).toBe("finalized");
});

test("save and quit pressed while an autosave runs waits for it rather than reporting a failure", async () => {
  const db = backend(threeSegments());
  const w = await mountWorkspace();
  w.type(0, "甲改");
  await w.requestClose();
  await vi.waitFor(() => expect(w.api().gate.closeGateOpen).toBe(true));
  // The autosave's timer fires while the question stands.
  const save = await startHeldSave(db, w);
  expect(db.saves).toHaveLength(1);
  let pressed!: Promise<void>;
  act(() => void (pressed = w.api().gate.saveAndClose()));
  await flush();
  expect(db.destroyed).toBe(0);
  save.release();
  await act(() => pressed);
  expect(w.setError).not.toHaveBeenCalledWith("保存失败，请修正后重试或放弃修改。");
  expect(db.destroyed).toBe(1);
  expect(db.stored[0].text).toBe("甲改");
});
