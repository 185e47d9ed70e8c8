import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../ipc/core";
import type { FileDetail, ProjectDetail, SegmentDto } from "../ipc/projectTypes";
import { segmentFixture as seg } from "../test/fixtures";
import { answerCommands, SERVE_URL } from "../test/invokeRoutes";
import { useProjectCloseGateController } from "./useProjectCloseGateController";
import { useProjectEditorState } from "./useProjectEditorState";

vi.mock("../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const project: ProjectDetail = { id: "p", name: "项目", files: [], created_at_ms: 1, updated_at_ms: 1 };
const fileOf = (id: string, segments: SegmentDto[]): FileDetail => ({
  id,
  project_id: "p",
  name: id,
  file_type: "paired",
  audio_path: null,
  duration_sec: 10,
  segments,
  created_at_ms: 1,
  updated_at_ms: 1,
});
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
function mountOpenPath() {
  const setError = vi.fn();
  const setSavedSnapshot = vi.fn();
  const hook = renderHook(() => {
    const editor = useProjectEditorState(setError);
    const gate = useProjectCloseGateController({
      applyDetail: editor.applyDetailBase,
      busy: false,
      busyReason: null,
      beginBusy: vi.fn(),
      endBusy: vi.fn(),
      editor,
      dirty: { hasUnsavedSegmentChanges: () => false, setSavedSnapshot, clearSavedSnapshot: vi.fn() },
      saveSegments: vi.fn(async () => true),
      flushSegmentTextDrafts: vi.fn(),
      resetMutationHistory: vi.fn(),
      setError,
      setTranscribeHints: vi.fn(),
      projects: [],
    });
    return { editor, gate };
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
