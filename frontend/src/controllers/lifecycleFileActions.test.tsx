import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../ipc/core";
import { mountBusyState, runAtOnce } from "../test/idleWorkspace";
import { answerCommands, SERVE_URL, type CommandRoute } from "../test/invokeRoutes";
import { useProjectLifecycleFileActions, type ProjectLifecycleFileActionsDeps } from "./useProjectLifecycleFileActions";

vi.mock("../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

function setup(over: Partial<ProjectLifecycleFileActionsDeps>, routes: Record<string, CommandRoute>) {
  answerCommands(invokeMock, routes);
  const deps: ProjectLifecycleFileActionsDeps = {
    busy: false,
    runWhenIdle: runAtOnce,
    currentProjectId: "p1",
    setError: vi.fn(),
    setPickedPath: vi.fn(),
    refreshBase: vi.fn(async () => undefined),
    ...over,
  };
  return { deps, actions: renderHook(() => useProjectLifecycleFileActions(deps)).result.current };
}

beforeEach(() => jsdom.reconfigure({ url: SERVE_URL }));
afterEach(() => invokeMock.mockReset());

describe("the picked audio path", () => {
  test.each([
    ["a chosen file", "/rec/a.wav"],
    ["a cancelled picker", null],
  ])("%s is stored as the picked path", async (_label, picked) => {
    const { deps, actions } = setup({}, { pick_audio_path: picked });
    await act(() => actions.pickAudio());
    expect(deps.setError).toHaveBeenCalledWith("");
    expect(deps.setPickedPath).toHaveBeenCalledWith(picked);
  });

  test("a failing picker shows its message", async () => {
    const failing = setup({}, { pick_audio_path: () => Promise.reject("无法打开文件对话框") });
    await act(() => failing.actions.pickAudio());
    expect(failing.deps.setError).toHaveBeenLastCalledWith("无法打开文件对话框");
  });

  test("asked for while busy, the picker and the data folder open once the workspace is idle", async () => {
    const busy = mountBusyState();
    act(() => busy.current.beginBusy("export"));
    const { deps, actions } = setup({ busy: true, runWhenIdle: busy.current.runWhenIdle }, { pick_audio_path: "/x.wav", open_app_data_folder: null });
    act(() => void actions.pickAudio());
    act(() => void actions.openAppDataFolder());
    expect(invokeMock).not.toHaveBeenCalled();
    act(() => busy.current.endBusy());
    await vi.waitFor(() => expect(deps.setPickedPath).toHaveBeenCalledWith("/x.wav"));
    await vi.waitFor(() => expect(invokeMock.mock.calls.map(([cmd]) => cmd)).toEqual(["pick_audio_path", "open_app_data_folder"]));
  });
});

test.each([
  [{ busy: false, currentProjectId: "p1" }, 1],
  [{ busy: true, currentProjectId: "p1" }, 0],
  [{ busy: false, currentProjectId: null }, 0],
])("refreshing the open project with %j runs the refresh %i time(s)", async (over, times) => {
  const { deps, actions } = setup(over, {});
  await act(() => actions.refreshCurrentProject());
  expect(deps.refreshBase).toHaveBeenCalledTimes(times);
});

test("opening the data folder reports a failure", async () => {
  const { deps, actions } = setup({}, { open_app_data_folder: () => Promise.reject("打开失败") });
  await act(() => actions.openAppDataFolder());
  expect(deps.setError).toHaveBeenLastCalledWith("打开失败");
});
