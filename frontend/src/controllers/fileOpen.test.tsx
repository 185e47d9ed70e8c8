import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../ipc/core";
import type { FileDetail, FileSummary, ProjectDetail, ProjectSummary, SegmentDto } from "../ipc/projectTypes";
import { writeLastWorkspace } from "../services/project/lastWorkspace";
import { fileDetailFixture, segmentFixture as seg } from "../test/fixtures";
import { answerCommands, SERVE_URL } from "../test/invokeRoutes";
import { useProjectBusyState } from "./useProjectBusyState";
import { useProjectCloseGateController } from "./useProjectCloseGateController";
import { useProjectEditorState } from "./useProjectEditorState";

vi.mock("../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const project: ProjectDetail = { id: "p", name: "项目", files: [], created_at_ms: 1, updated_at_ms: 1 };
const fileOf = (id: string, segments: SegmentDto[]): FileDetail => fileDetailFixture({ id, name: id, segments });
const FILES: Record<string, SegmentDto[]> = {
  fA: [seg("a1", 0, 1, { text: "甲文件" }), seg("a2", 1, 2, { text: "甲文件二" })],
  fB: [seg("b1", 0, 1, { text: "乙文件" })],
};

// An answer the test releases (or fails) when it chooses.
function held<T>() {
  let release!: (value: T) => void;
  let fail!: (error: unknown) => void;
  const answer = new Promise<T>((resolve, reject) => {
    release = resolve;
    fail = reject;
  });
  return { answer, release, fail };
}

// The real editor state under the real close gate; the rest of the workspace is recorded.
function mountOpenPath(projects: ProjectSummary[] = []) {
  const setError = vi.fn();
  const setSavedSnapshot = vi.fn();
  const hook = renderHook(() => {
    const editor = useProjectEditorState(setError);
    const busy = useProjectBusyState();
    const gate = useProjectCloseGateController({
      applyDetail: editor.applyDetailBase,
      ...busy,
      editor,
      dirty: { hasUnsavedSegmentChanges: () => false, setSavedSnapshot, clearSavedSnapshot: vi.fn() },
      saveSegments: vi.fn(async () => true),
      flushSegmentTextDrafts: vi.fn(),
      settlePendingSaves: () => null,
      resetMutationHistory: vi.fn(),
      setError,
      setTranscribeHints: vi.fn(),
      projects,
    });
    return { editor, gate, busy };
  });
  const texts = () => hook.result.current.editor.segments.map((s) => s.text);
  const snapshotTexts = () => setSavedSnapshot.mock.calls.map(([list]) => (list as SegmentDto[]).map((s) => s.text));
  const commands = () => invokeMock.mock.calls.map(([cmd, args]) => `${cmd} ${Object.values(args ?? {}).join(",")}`);
  return { hook, setError, texts, snapshotTexts, commands };
}

beforeEach(() => {
  jsdom.reconfigure({ url: SERVE_URL });
  localStorage.clear();
});
afterEach(() => {
  invokeMock.mockReset();
});

describe("opening a file of another project", () => {
  test("the file's load goes out while the project still loads, and its answer is shown once the project is there", async () => {
    const projectLoad = held<ProjectDetail>();
    answerCommands(invokeMock, { project_load: () => projectLoad.answer, load_file: (a) => fileOf(a.fileId, FILES[a.fileId]) });
    const m = mountOpenPath();
    act(() => m.hook.result.current.gate.openWorkspaceFile("p", "fA"));
    await act(async () => await Promise.resolve());
    expect(m.commands()).toEqual(["load_file fA", "project_load p"]);
    expect(m.texts()).toEqual([]);
    await act(async () => projectLoad.release(project));
    await vi.waitFor(() => expect(m.texts()).toEqual(["甲文件", "甲文件二"]));
    expect(m.hook.result.current.editor.current?.id).toBe("p");
    expect(m.snapshotTexts()).toEqual([["甲文件", "甲文件二"]]);
    expect(m.commands().filter((c) => c.startsWith("load_file"))).toHaveLength(1);
  });

  test("an older load that answers after a newer open is dropped: the newer file stays", async () => {
    const slowA = held<FileDetail>();
    answerCommands(invokeMock, {
      project_load: project,
      load_file: (a) => (a.fileId === "fA" ? slowA.answer : fileOf(a.fileId, FILES[a.fileId])),
      list_files: [],
    });
    const m = mountOpenPath();
    act(() => m.hook.result.current.gate.openWorkspaceFile("p", "fA"));
    await vi.waitFor(() => expect(m.hook.result.current.editor.current?.id).toBe("p"));
    await act(async () => m.hook.result.current.gate.openFileWrapped("fB"));
    await vi.waitFor(() => expect(m.texts()).toEqual(["乙文件"]));
    await act(async () => slowA.release(fileOf("fA", FILES.fA)));
    await act(async () => await new Promise((resolve) => setTimeout(resolve, 0)));
    expect(m.hook.result.current.editor.currentFileId).toBe("fB");
    expect(m.texts()).toEqual(["乙文件"]);
    expect(m.snapshotTexts()).toEqual([["乙文件"]]);
    expect(m.setError).not.toHaveBeenCalledWith(expect.stringMatching(/./));
  });

  type Gate = ReturnType<typeof useProjectCloseGateController>;
  type Slow = ReturnType<typeof held<ProjectDetail>>;
  const olderMoves = { "a file of p opened": (g: Gate) => g.openWorkspaceFile("p", "fA"), "project p loaded": (g: Gate) => g.loadProject("p") };
  const settles = { answers: (slow: Slow) => slow.release(project), fails: (slow: Slow) => slow.fail("项目不存在") };
  test.each(
    Object.keys(olderMoves).flatMap((move) => Object.keys(settles).map((settle) => [move, settle] as [keyof typeof olderMoves, keyof typeof settles])),
  )("%s, then a file of q opened; p's load %s last: the file of q and its project stay", async (move, settle) => {
    const slowP = held<ProjectDetail>();
    const other: ProjectDetail = { ...project, id: "q", name: "另一项目" };
    answerCommands(invokeMock, {
      project_load: (a) => (a.projectId === "p" ? slowP.answer : other),
      load_file: (a) => fileOf(a.fileId, FILES[a.fileId]),
      list_files: [],
    });
    const m = mountOpenPath();
    act(() => olderMoves[move](m.hook.result.current.gate));
    act(() => m.hook.result.current.gate.openWorkspaceFile("q", "fB"));
    await vi.waitFor(() => expect(m.texts()).toEqual(["乙文件"]));
    await act(async () => settles[settle](slowP));
    await act(async () => await new Promise((resolve) => setTimeout(resolve, 0)));
    expect(m.hook.result.current.editor.current?.id).toBe("q");
    expect(m.hook.result.current.editor.currentFileId).toBe("fB");
    expect(m.texts()).toEqual(["乙文件"]);
    expect(m.setError.mock.calls.map(([t]) => t).filter((t) => t !== "")).toEqual([]);
  });

  test("a refresh of p that answers after a file of q opened does not bring p back; a refresh stops no open", async () => {
    const slowP = held<ProjectDetail>();
    const slowQ = held<ProjectDetail>();
    const other: ProjectDetail = { ...project, id: "q", name: "另一项目" };
    answerCommands(invokeMock, {
      project_load: (a) => (a.projectId === "p" ? slowP.answer : slowQ.answer),
      load_file: (a) => fileOf(a.fileId, FILES[a.fileId]),
      list_files: [],
    });
    const m = mountOpenPath();
    act(() => void m.hook.result.current.gate.refreshProjectHub("p"));
    act(() => m.hook.result.current.gate.openWorkspaceFile("q", "fB"));
    act(() => void m.hook.result.current.gate.refreshProjectHub("q"));
    await act(async () => slowQ.release(other));
    await vi.waitFor(() => expect(m.texts()).toEqual(["乙文件"]));
    await act(async () => slowP.release(project));
    await act(async () => await new Promise((resolve) => setTimeout(resolve, 0)));
    expect(m.hook.result.current.editor.current?.id).toBe("q");
    expect(m.hook.result.current.editor.currentFileId).toBe("fB");
  });

  test.each([
    ["the file's load fails", project, "文件不存在", "文件不存在"],
    ["the project's load fails too", "项目不存在", "文件不存在", "项目不存在"],
  ])("%s: the error line says why, as before", async (_case, projectAnswer, fileError, shown) => {
    answerCommands(invokeMock, {
      project_load: () => {
        if (typeof projectAnswer === "string") throw projectAnswer;
        return projectAnswer;
      },
      load_file: () => {
        throw fileError;
      },
      list_files: [],
    });
    const m = mountOpenPath();
    await act(async () => m.hook.result.current.gate.openWorkspaceFile("p", "fA"));
    await vi.waitFor(() => expect(m.setError).toHaveBeenLastCalledWith(shown));
    expect(m.setError.mock.calls.map(([t]) => t).filter((t) => t !== "")).toEqual([shown]);
    expect(m.hook.result.current.editor.currentFileId).toBeNull();
    expect(m.snapshotTexts()).toEqual([]);
  });
});

describe("a click while the workspace is busy", () => {
  type Gate = ReturnType<typeof useProjectCloseGateController>;
  const summaries: ProjectSummary[] = [{ id: "p", name: "项目", file_count: 2, updated_at_ms: 1 }];
  const rowOf = (id: string) => ({ ...fileOf(id, []), segment_count: 0 }) as unknown as FileSummary;
  // Each click and what the user then sees: the file in the editor, or the project open.
  const clicks: [string, (g: Gate) => void, (m: ReturnType<typeof mountOpenPath>) => void][] = [
    ["a recent file's row", (g) => g.openWorkspaceFile("p", "fA"), (m) => expect(m.texts()).toEqual(["甲文件", "甲文件二"])],
    ["打开上次编辑", (g) => g.openLastEditorWorkspace(), (m) => expect(m.texts()).toEqual(["甲文件", "甲文件二"])],
    ["a project's row", (g) => g.loadProject("p"), (m) => expect(m.hook.result.current.editor.current?.id).toBe("p")],
  ];
  const answer = (extra: Parameters<typeof answerCommands>[1] = {}) =>
    answerCommands(invokeMock, {
      project_load: project,
      load_file: (a) => fileOf(a.fileId, FILES[a.fileId]),
      list_files: [rowOf("fA"), rowOf("fB")],
      ...extra,
    });
  const mount = () => {
    writeLastWorkspace({ projectId: "p", fileId: "fA" });
    return mountOpenPath(summaries);
  };
  const settle = () => act(async () => await new Promise((resolve) => setTimeout(resolve, 0)));

  test.each(clicks)("%s pressed while a refresh of another project is held open goes ahead at once", async (_name, click, shows) => {
    const slowQ = held<ProjectDetail>();
    answer({ project_load: (a) => (a.projectId === "q" ? slowQ.answer : project) });
    const m = mount();
    act(() => void m.hook.result.current.gate.refreshProjectHub("q"));
    expect(m.hook.result.current.busy.busy).toBe(false);
    act(() => click(m.hook.result.current.gate));
    await vi.waitFor(() => shows(m));
    await act(async () => slowQ.release({ ...project, id: "q", name: "另一项目" }));
    await settle();
    shows(m);
    expect(m.hook.result.current.editor.current?.id).toBe("p");
  });

  test.each(clicks)("%s pressed while a save holds the workspace runs once the save is done", async (_name, click, shows) => {
    answer();
    const m = mount();
    act(() => m.hook.result.current.busy.beginBusy("save"));
    act(() => click(m.hook.result.current.gate));
    await settle();
    expect(m.commands().filter((c) => /^(project_load|load_file)/.test(c))).toEqual([]);
    act(() => m.hook.result.current.busy.endBusy());
    await vi.waitFor(() => shows(m));
    expect(m.hook.result.current.busy.busy).toBe(false);
  });

  test("of two clicks while busy the newer runs and the older never does", async () => {
    answer();
    const m = mount();
    act(() => m.hook.result.current.busy.beginBusy("export"));
    act(() => m.hook.result.current.gate.openWorkspaceFile("p", "fA"));
    act(() => m.hook.result.current.gate.openWorkspaceFile("p", "fB"));
    act(() => m.hook.result.current.busy.endBusy());
    await vi.waitFor(() => expect(m.texts()).toEqual(["乙文件"]));
    await settle();
    expect(m.commands().filter((c) => c.startsWith("load_file"))).toEqual(["load_file fB"]);
  });

  test("a load overtaken by a newer load leaves the busy spell to it: busy ends with the newer, while the older still waits", async () => {
    const slowP = held<ProjectDetail>();
    answer({ project_load: (a) => (a.projectId === "p" ? slowP.answer : { ...project, id: "q", name: "另一项目" }) });
    const m = mount();
    act(() => m.hook.result.current.gate.loadProject("p"));
    act(() => m.hook.result.current.gate.openWorkspaceFile("q", "fB"));
    await vi.waitFor(() => expect(m.texts()).toEqual(["乙文件"]));
    await vi.waitFor(() => expect(m.hook.result.current.busy.busy).toBe(false));
    await act(async () => slowP.release(project));
    await settle();
    expect([m.hook.result.current.busy.busy, m.hook.result.current.editor.current?.id]).toEqual([false, "q"]);
  });

  test("a load overtaken by opening a file without busy still ends its busy spell when it answers", async () => {
    const slowP = held<ProjectDetail>();
    answer({ project_load: () => slowP.answer });
    const m = mount();
    act(() => m.hook.result.current.gate.loadProject("p"));
    await act(async () => void (await m.hook.result.current.gate.openFileAfterImport("fB")));
    expect(m.hook.result.current.busy.busy).toBe(true);
    await act(async () => slowP.release(project));
    await vi.waitFor(() => expect(m.hook.result.current.busy.busy).toBe(false));
  });

  test.each(clicks)("%s pressed during a transcription asks whether to stop it, and loads nothing yet", async (_name, click) => {
    answer();
    const m = mount();
    act(() => m.hook.result.current.busy.beginBusy("transcribe"));
    act(() => click(m.hook.result.current.gate));
    await settle();
    expect(m.hook.result.current.gate.transcribeNavBlockOpen).toBe(true);
    expect(m.commands().filter((c) => /^(project_load|load_file)/.test(c))).toEqual([]);
  });
});
