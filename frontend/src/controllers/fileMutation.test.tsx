import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../ipc/core";
import { dismissToast, getToastSnapshot } from "../services/ui/toast";
import { mountBusyState, runAtOnce } from "../test/idleWorkspace";
import { answerCommands } from "../test/invokeRoutes";
import { FILE_STILL_OPEN_MESSAGE, useProjectFileMutationController, type ProjectFileMutationDeps } from "./useProjectFileMutationController";

vi.mock("../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

// Records the order in which the workspace is refreshed and told about errors.
function workspace(over: Partial<ProjectFileMutationDeps> = {}) {
  const log: string[] = [];
  const deps: ProjectFileMutationDeps = {
    runWhenIdle: runAtOnce,
    currentProjectId: "a",
    currentFileId: null,
    refreshProjectHub: async (id) => void log.push(`hub ${id}`),
    refreshProjects: async () => void log.push("projects"),
    runWithUnsavedNavigateGate: async (action) => {
      action();
      return true;
    },
    closeFileNow: () => void log.push("close file"),
    invalidateProjectFilesCaches: (ids) => void log.push(`invalidate ${ids.join(",")}`),
    setError: (text) => void log.push(`error ${text}`),
    ...over,
  };
  return { deps, log };
}

const commands = () => invokeMock.mock.calls.map(([cmd]) => cmd);

afterEach(() => {
  invokeMock.mockReset();
  dismissToast();
});

describe("the open file", () => {
  test.each([
    ["delete", (c: ReturnType<typeof useProjectFileMutationController>) => {
      c.requestDeleteProjectFile("f1", "f1.wav", "a");
    }, (c: ReturnType<typeof useProjectFileMutationController>) => c.confirmDeleteProjectFile(), "pendingFileDelete"],
    ["move", (c: ReturnType<typeof useProjectFileMutationController>) => {
      c.requestMoveProjectFile("f1", "f1.wav", "a", "b", "乙");
    }, (c: ReturnType<typeof useProjectFileMutationController>) => c.confirmMoveProjectFile(), "pendingFileMove"],
  ] as const)("kept open in the unsaved-changes question aborts the %s", async (_kind, request, confirm, pendingKey) => {
    answerCommands(invokeMock, { delete_file: null, move_file_to_project: { fileId: "f1", finalName: "f1.wav", renamed: false } });
    const { deps, log } = workspace({ currentFileId: "f1", runWithUnsavedNavigateGate: async () => false });
    const { result } = renderHook(() => useProjectFileMutationController(deps));
    act(() => request(result.current));
    await act(() => confirm(result.current));
    expect(commands()).toEqual([]);
    expect(log).toEqual([`error ${FILE_STILL_OPEN_MESSAGE}`]);
    // A refused delete keeps its dialog; a refused move closes it.
    expect(result.current[pendingKey] !== null).toBe(pendingKey === "pendingFileDelete");
  });

  test("is closed before it is deleted, then the lists refresh", async () => {
    answerCommands(invokeMock, { delete_file: null });
    const { deps, log } = workspace({ currentFileId: "f1" });
    const { result } = renderHook(() => useProjectFileMutationController(deps));
    act(() => result.current.requestDeleteProjectFile("f1", "f1.wav"));
    await act(() => result.current.confirmDeleteProjectFile());
    expect(log).toEqual(["close file", "projects", "hub a", "invalidate a"]);
    expect(result.current.pendingFileDelete).toBeNull();
  });

  test("is not closed for a copy", async () => {
    answerCommands(invokeMock, { copy_file_to_project: { fileId: "f9", finalName: "f1.wav", renamed: false } });
    const { deps, log } = workspace({ currentFileId: "f1", currentProjectId: "b" });
    const { result } = renderHook(() => useProjectFileMutationController(deps));
    act(() => result.current.requestCopyProjectFile("f1", "f1.wav", "a", "b", "乙"));
    await act(() => result.current.confirmCopyProjectFile());
    expect(log).toEqual(["projects", "hub b", "invalidate a,b"]);
    expect(getToastSnapshot()[0]).toMatchObject({ variant: "success", message: "复制完成" });
  });
});

describe("guards", () => {
  type Files = ReturnType<typeof useProjectFileMutationController>;
  type WaitingCase = { name: string; before?: (c: Files) => void; ask: (c: Files) => void; shown: (c: Files) => void };
  const waiting: WaitingCase[] = [
    { name: "the question before a delete", ask: (c) => c.requestDeleteProjectFile("f1", "f1.wav", "a"), shown: (c) => expect(c.pendingFileDelete).toMatchObject({ fileId: "f1" }) },
    { name: "the question before a copy", ask: (c) => c.requestCopyProjectFile("f1", "f1.wav", "a", "b", "乙"), shown: (c) => expect(c.pendingFileCopy).toMatchObject({ destProjectId: "b" }) },
    {
      name: "a rename",
      before: (c) => c.beginRenameProjectFile("f1", "f1.wav", "a"),
      ask: (c) => void c.commitRenameProjectFile(),
      shown: (c) => expect([c.renamingFileId, commands()]).toEqual([null, ["rename_file"]]),
    },
  ];
  test.each(waiting)("$name asked for while busy waits, and goes ahead once the workspace is idle", async ({ before, ask, shown }) => {
    answerCommands(invokeMock, { rename_file: null });
    const busy = mountBusyState();
    const { result } = renderHook(() => useProjectFileMutationController(workspace({ runWhenIdle: busy.current.runWhenIdle }).deps));
    act(() => before?.(result.current));
    act(() => result.current.setRenameProjectFileDraft("新名.wav"));
    act(() => busy.current.beginBusy("load"));
    act(() => ask(result.current));
    expect([result.current.pendingFileDelete, result.current.pendingFileCopy, commands()]).toEqual([null, null, []]);
    act(() => busy.current.endBusy());
    await vi.waitFor(() => shown(result.current));
  });

  test("a move needs two projects, a delete needs a project", () => {
    const idle = renderHook(() => useProjectFileMutationController(workspace({ currentProjectId: null }).deps)).result;
    act(() => idle.current.requestMoveProjectFile("f1", "f1.wav", "a", "a", "甲"));
    act(() => idle.current.requestDeleteProjectFile("f1", "f1.wav"));
    act(() => idle.current.requestCopyProjectFile("f1", "f1.wav", "a", "a", "甲"));
    expect(idle.current.pendingFileMove).toBeNull();
    expect(idle.current.pendingFileDelete).toBeNull();
    expect(idle.current.pendingFileCopy).toMatchObject({ destProjectId: "a" });
  });

  test("a blank rename draft sends nothing", async () => {
    answerCommands(invokeMock, { rename_file: null });
    const { result } = renderHook(() => useProjectFileMutationController(workspace().deps));
    act(() => result.current.beginRenameProjectFile("f1", "f1.wav"));
    act(() => result.current.setRenameProjectFileDraft("   "));
    await act(() => result.current.commitRenameProjectFile());
    expect(commands()).toEqual([]);
    expect(result.current.renamingFileId).toBe("f1");
  });

  test("a dropped move of the open project's file refreshes before the failure is shown", async () => {
    answerCommands(invokeMock, { move_file_to_project: () => Promise.reject("目标项目不存在。") });
    const { deps, log } = workspace();
    const { result } = renderHook(() => useProjectFileMutationController(deps));
    await act(() => result.current.moveProjectFileNow("f1", "a", "b"));
    expect(log).toEqual(["projects", "hub a", "invalidate a,b", "error 目标项目不存在。"]);
  });
});
