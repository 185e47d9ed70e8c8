import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { UnsavedCloseDialog } from "../components/workspace/UnsavedCloseDialog";
import { invoke, listen, type EventHandler } from "../ipc/core";
import type { SegmentDto } from "../ipc/projectTypes";
import { decideAppWindowClose, resetAppWindowCloseGuardForTests, type AppWindowCloseGuardBridge } from "../services/app/appWindowCloseGuard";
import { runAtOnce } from "../test/idleWorkspace";
import { answerCommands, SERVE_URL } from "../test/invokeRoutes";
import { decideLoadProject, decideNavigateGuard, decideOpenFile, isTranscribeBusy, shouldBlockAppClose } from "./closeGateDecision";
import { useAppWindowCloseGuardEffect } from "./useAppWindowCloseGuardEffect";
import { useProjectCloseGateController, type CloseGateDeps, type ProjectCloseGateController } from "./useProjectCloseGateController";
import type { BusyReason } from "./useProjectCrudController";

vi.mock("../ipc/core", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../ipc/core")>()),
  invoke: vi.fn(),
  listen: vi.fn(),
}));
const invokeMock = vi.mocked(invoke);
const listenMock = vi.mocked(listen);

describe("decisions", () => {
  test.each([
    [true, "transcribe", true],
    [true, "batch_transcribe", true],
    [true, "save", false],
    [false, null, false],
  ] as const)("busy %s with %s is a transcription: %s", (busy, reason, expected) => {
    expect(isTranscribeBusy(busy, reason)).toBe(expected);
  });

  test.each([
    [true, true, "transcribe-block", true],
    [true, false, "transcribe-block", true],
    [false, true, "unsaved-block", true],
    [false, false, "proceed", false],
  ] as const)("transcribing %s, unsaved %s: navigate %s, block quit %s", (transcribing, unsaved, navigate, block) => {
    expect(decideNavigateGuard(transcribing, unsaved)).toBe(navigate);
    expect(shouldBlockAppClose(transcribing, unsaved)).toBe(block);
  });

  test.each([
    ["f1", "f2", true, "open-guarded"],
    ["f1", "f2", false, "open-guarded"],
    ["f1", "f1", true, "noop-same-file-dirty"],
    ["f1", "f1", false, "open-direct"],
    [null, "f2", true, "open-direct"],
  ] as const)("open file: open %s, target %s, unsaved %s -> %s", (open, target, unsaved, decision) => {
    expect(decideOpenFile(open, target, unsaved)).toBe(decision);
  });

  test.each([
    [null, "p", false, null, "load-guarded"],
    ["p", "q", false, null, "load-guarded"],
    ["p", "p", true, "f", "load-same-project-refresh"],
    ["p", "p", true, null, "load-direct"],
    ["p", "p", false, "f", "load-direct"],
  ] as const)("load project: open %s, target %s, unsaved %s, file %s -> %s", (open, target, unsaved, file, decision) => {
    expect(decideLoadProject(open, target, unsaved, file)).toBe(decision);
  });
});

describe("the window close decision", () => {
  const bridge = (over: Partial<AppWindowCloseGuardBridge> = {}): AppWindowCloseGuardBridge => ({
    shouldBlockClose: () => true,
    onBlocked: vi.fn(),
    isClosingAfterSave: () => false,
    onAllowClose: vi.fn(),
    ...over,
  });
  const fail = () => {
    throw new Error("boom");
  };

  test.each([
    ["no bridge", null, true],
    ["closing after a save", bridge({ isClosingAfterSave: () => true }), true],
    ["nothing to protect", bridge({ shouldBlockClose: () => false }), true],
    ["unsaved edits", bridge(), false],
    ["a fault before the veto", bridge({ shouldBlockClose: fail }), true],
    ["a fault after the veto", bridge({ onBlocked: fail }), false],
  ])("%s: close goes ahead %s", (_case, b, allowed) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(decideAppWindowClose(b)).toBe(allowed);
    if (b && allowed && b.isClosingAfterSave()) expect(b.onAllowClose).toHaveBeenCalled();
  });
});

// The gate with fake editor, dirty state and save; the dialog and the window close guard are real.
type Harness = {
  gate: () => ProjectCloseGateController;
  deps: CloseGateDeps;
  setUnsaved: (v: boolean) => void;
  setBusy: (reason: BusyReason | null) => void;
  requestWindowClose: () => Promise<void>;
  destroyCalls: () => number;
};

function renderGate(over: Partial<CloseGateDeps> = {}): Harness {
  let unsaved = false;
  let closeRequested: EventHandler<unknown> | null = null;
  listenMock.mockImplementation(async (event, handler) => {
    if (event === "kerno://close-requested") closeRequested = handler as EventHandler<unknown>;
    return async () => undefined;
  });
  answerCommands(invokeMock, { "plugin:window|destroy": null, list_files: [] });
  const segments: SegmentDto[] = [];
  const deps: CloseGateDeps = {
    applyDetail: vi.fn(),
    busy: false,
    busyReason: null,
    beginBusy: vi.fn(),
    endBusy: vi.fn(),
    runWhenIdle: runAtOnce,
    cancelTranscribe: vi.fn(async () => undefined),
    editor: {
      requestFileLoad: vi.fn((fileId: string) => ({ fileId, ticket: 0, detail: new Promise<never>(() => undefined) })),
      openFile: vi.fn(async () => segments),
      closeFile: vi.fn(),
      current: null,
      currentFileId: "f1",
      setCurrent: vi.fn(),
    },
    dirty: { hasUnsavedSegmentChanges: () => unsaved, setSavedSnapshot: vi.fn(), clearSavedSnapshot: vi.fn() },
    saveSegments: vi.fn(async () => true),
    flushSegmentTextDrafts: vi.fn(),
    settlePendingSaves: () => null,
    resetMutationHistory: vi.fn(),
    setError: vi.fn(),
    setTranscribeHints: vi.fn(),
    projects: [],
    ...over,
  };
  let gate: ProjectCloseGateController;
  let rerender: () => void = () => undefined;
  function Host({ d }: { d: CloseGateDeps }) {
    gate = useProjectCloseGateController(d);
    useAppWindowCloseGuardEffect(gate.windowCloseGuardBridge);
    return (
      <UnsavedCloseDialog
        open={gate.closeGateOpen}
        intent={gate.closeGateIntent}
        busy={d.busy}
        onStay={gate.stayAfterCloseAttempt}
        onDiscard={gate.discardUnsavedAndClose}
        onSave={() => void gate.saveAndClose()}
      />
    );
  }
  const view = render(<Host d={deps} />);
  rerender = () => view.rerender(<Host d={{ ...deps }} />);
  return {
    gate: () => gate,
    deps,
    setUnsaved: (v) => (unsaved = v),
    setBusy: (reason) => {
      deps.busy = reason !== null;
      deps.busyReason = reason;
      act(rerender);
    },
    requestWindowClose: async () => {
      await vi.waitFor(() => expect(closeRequested).not.toBeNull());
      await act(async () => closeRequested!({ event: "kerno://close-requested", payload: null }));
    },
    destroyCalls: () => invokeMock.mock.calls.filter(([cmd]) => cmd === "plugin:window|destroy").length,
  };
}

const click = (name: string) => act(async () => void fireEvent.click(screen.getByRole("button", { name })));
const buttonNames = () => screen.getAllByRole("button").map((b) => b.textContent);

beforeEach(() => {
  jsdom.reconfigure({ url: SERVE_URL });
  resetAppWindowCloseGuardForTests();
});
afterEach(() => {
  invokeMock.mockReset();
  listenMock.mockReset();
  vi.restoreAllMocks();
});

describe("closing the window", () => {
  test("with unsaved edits: the quit wording; staying keeps the window; discarding closes it", async () => {
    const h = renderGate();
    h.setUnsaved(true);
    await h.requestWindowClose();
    const dialog = screen.getByRole("alertdialog", { name: "未保存的语段修改" });
    expect(dialog).toHaveTextContent("关闭后未保存的正文修改将丢失。");
    expect(dialog).toHaveTextContent("可先保存并退出，或放弃修改后退出。");
    expect(buttonNames()).toEqual(["留在应用中", "放弃并退出", "保存并退出"]);
    await click("留在应用中");
    expect(screen.queryByRole("alertdialog")).not.toBeInTheDocument();
    expect(h.destroyCalls()).toBe(0);

    await h.requestWindowClose();
    await click("放弃并退出");
    expect(h.destroyCalls()).toBe(1);
    // Once closing, a further request from the shell is let through.
    await h.requestWindowClose();
    expect(h.destroyCalls()).toBe(2);
  });

  test("without unsaved edits the window closes at once", async () => {
    const h = renderGate();
    await h.requestWindowClose();
    expect(h.destroyCalls()).toBe(1);
    expect(screen.queryByRole("alertdialog")).not.toBeInTheDocument();
  });

  test.each([
    [false, 0, true],
    [true, 1, false],
  ])("saving before quitting succeeds %s: window destroyed %i time(s), dialog stays %s", async (saves, destroyed, stays) => {
    const h = renderGate({ saveSegments: vi.fn(async () => saves) });
    h.setUnsaved(true);
    await h.requestWindowClose();
    await click("保存并退出");
    expect(h.destroyCalls()).toBe(destroyed);
    expect(screen.queryByRole("alertdialog") !== null).toBe(stays);
    if (!saves) expect(h.deps.setError).toHaveBeenLastCalledWith("保存失败，请修正后重试或放弃修改。");
  });

  test("a failed destroy leaves the application running, shows why, and guards the next request again", async () => {
    const h = renderGate();
    h.setUnsaved(true);
    answerCommands(invokeMock, { "plugin:window|destroy": () => Promise.reject("窗口无法关闭") });
    await h.requestWindowClose();
    await click("放弃并退出");
    await vi.waitFor(() => expect(h.deps.setError).toHaveBeenCalledWith("窗口无法关闭"));
    await h.requestWindowClose();
    expect(screen.getByRole("alertdialog", { name: "未保存的语段修改" })).toBeInTheDocument();
  });

  test.each([
    [true, 0],
    [false, 1],
  ])("during a transcription the block comes first; stopping it with unsaved %s then destroys %i time(s)", async (unsaved, destroyed) => {
    const h = renderGate();
    h.setBusy("transcribe");
    h.setUnsaved(unsaved);
    await h.requestWindowClose();
    expect(h.gate().transcribeNavBlockOpen).toBe(true);
    expect(screen.queryByRole("alertdialog")).not.toBeInTheDocument();
    await act(() => h.gate().confirmTranscribeNavBlock());
    expect(h.deps.cancelTranscribe).toHaveBeenCalledOnce();
    expect(h.gate().transcribeNavBlockOpen).toBe(false);
    expect(h.destroyCalls()).toBe(destroyed);
    if (unsaved) expect(buttonNames()).toEqual(["留在应用中", "放弃并退出", "保存并退出"]);
  });

  test("a batch is cancelled through its own cancel", async () => {
    const batchCancel = vi.fn(async () => undefined);
    const h = renderGate({ batchCancelRef: { current: batchCancel } });
    h.setBusy("batch_transcribe");
    await h.requestWindowClose();
    await act(() => h.gate().confirmTranscribeNavBlock());
    expect(batchCancel).toHaveBeenCalledOnce();
    expect(h.deps.cancelTranscribe).not.toHaveBeenCalled();
  });
});

describe("text still pending in the editor", () => {
  // The edit reaches the list only when the editor's text is flushed into it.
  const pendingEdit = (h: Harness) => vi.mocked(h.deps.flushSegmentTextDrafts).mockImplementation(() => h.setUnsaved(true));

  test("leaving the file asks first", async () => {
    const h = renderGate();
    pendingEdit(h);
    act(() => h.gate().closeFileWrapped());
    expect(screen.getByRole("alertdialog")).toHaveTextContent("离开后未保存的正文修改将丢失。");
    expect(h.deps.editor.closeFile).not.toHaveBeenCalled();
  });

  test("closing the window asks first", async () => {
    const h = renderGate();
    pendingEdit(h);
    await h.requestWindowClose();
    expect(screen.getByRole("alertdialog", { name: "未保存的语段修改" })).toBeInTheDocument();
    expect(h.destroyCalls()).toBe(0);
  });
});

describe("a confirmation or a save not yet ended", () => {
  // A segment confirmed a moment ago: its save ends when the test says.
  function confirmationPending(h: Harness) {
    let finish!: () => void;
    let waiting: Promise<void> | null = new Promise<void>((r) => (finish = r)).then(() => void (waiting = null));
    h.deps.settlePendingSaves = () => waiting;
    return () => act(async () => finish());
  }

  test("closing the window waits for it, then closes without asking", async () => {
    const h = renderGate();
    const saved = confirmationPending(h);
    await h.requestWindowClose();
    expect(h.destroyCalls()).toBe(0);
    await saved();
    expect(h.destroyCalls()).toBe(1);
    expect(screen.queryByRole("alertdialog")).not.toBeInTheDocument();
  });

  test.each([
    ["closing the file", (g: ProjectCloseGateController) => g.closeFileWrapped(), (h: Harness) => h.deps.editor.closeFile],
    ["opening another file", (g: ProjectCloseGateController) => g.openFileWrapped("f2"), (h: Harness) => h.deps.editor.openFile],
  ])("%s waits for it", async (_name, leave, effect) => {
    const h = renderGate();
    const saved = confirmationPending(h);
    act(() => leave(h.gate()));
    expect(effect(h)).not.toHaveBeenCalled();
    await saved();
    expect(effect(h)).toHaveBeenCalled();
  });
});

describe("leaving a file", () => {
  test("with unsaved edits: the navigate wording; discarding closes the file", async () => {
    const h = renderGate();
    h.setUnsaved(true);
    act(() => h.gate().closeFileWrapped());
    expect(screen.getByRole("alertdialog")).toHaveTextContent("离开后未保存的正文修改将丢失。可先保存再离开，或放弃修改后继续。");
    expect(buttonNames()).toEqual(["留在编辑器", "放弃并离开", "保存并离开"]);
    expect(h.deps.editor.closeFile).not.toHaveBeenCalled();
    await click("放弃并离开");
    expect(h.deps.editor.closeFile).toHaveBeenCalledOnce();
    expect(h.deps.dirty.clearSavedSnapshot).toHaveBeenCalled();
    expect(h.deps.resetMutationHistory).toHaveBeenCalled();
  });

  test("a failed save closes the dialog and stays on the file", async () => {
    const h = renderGate({ saveSegments: vi.fn(async () => false) });
    h.setUnsaved(true);
    act(() => h.gate().closeFileWrapped());
    await click("保存并离开");
    expect(screen.queryByRole("alertdialog")).not.toBeInTheDocument();
    expect(h.deps.editor.closeFile).not.toHaveBeenCalled();
  });

  test.each([
    ["留在编辑器", false],
    ["放弃并离开", true],
  ])("a gated action resolves after %s with %s", async (button, ran) => {
    const h = renderGate();
    h.setUnsaved(true);
    const action = vi.fn();
    let outcome: Promise<boolean> = Promise.resolve(false);
    act(() => void (outcome = h.gate().runWithUnsavedNavigateGate(action)));
    await click(button);
    await expect(outcome).resolves.toBe(ran);
    expect(action).toHaveBeenCalledTimes(ran ? 1 : 0);
  });

  test("clicking the open file with unsaved edits does nothing; another file opens and is remembered", async () => {
    const h = renderGate();
    h.setUnsaved(true);
    act(() => h.gate().openFileWrapped("f1"));
    expect(h.deps.editor.openFile).not.toHaveBeenCalled();
    expect(screen.queryByRole("alertdialog")).not.toBeInTheDocument();
    h.setUnsaved(false);
    await act(async () => h.gate().openFileWrapped("f2"));
    expect(h.deps.editor.openFile).toHaveBeenCalledWith("f2");
    expect(h.deps.dirty.setSavedSnapshot).toHaveBeenCalledWith([]);
  });
});
