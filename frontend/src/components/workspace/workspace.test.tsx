import { act, fireEvent, render, renderHook, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import type { ProjectDetail, ProjectSummary } from "../../ipc/projectTypes";
import { useProjectLifecycleErrorState } from "../../controllers/useProjectLifecycleErrorState";
import { useProjectListState } from "../../controllers/useProjectListState";
import { useProjectPanelEnvironmentShell } from "../../controllers/useProjectPanelEnvironmentShell";
import { useProjectPanelWorkspaceNav } from "../../controllers/useProjectPanelWorkspaceNav";
import { resolveWorkspaceShellVariant, type WorkspaceShellVariant } from "../../services/workspace/workspaceShellVariant";
import { dismissToast, getToastSnapshot, toastStore } from "../../services/ui/toast";
import { answerCommands } from "../../test/invokeRoutes";
import { cleanupWorkspaceDom, prepareWorkspaceDom } from "../../test/workspaceDom";
import { ProjectPanel } from "./ProjectPanel";
import { CollapsibleWorkspaceShell } from "./WorkspaceShellLayout";

vi.mock("../../ipc/core", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../ipc/core")>()),
  invoke: vi.fn(),
  listen: vi.fn(async () => async () => undefined),
}));
const invokeMock = vi.mocked(invoke);

const detail = (over: Partial<ProjectDetail> = {}): ProjectDetail => ({
  id: "p1",
  name: "未命名项目",
  files: [],
  created_at_ms: 1,
  updated_at_ms: Date.now(),
  ...over,
});
const summary = (d: ProjectDetail): ProjectSummary => ({ id: d.id, name: d.name, file_count: d.files.length, updated_at_ms: d.updated_at_ms });

// A small library kept by the fake backend.
function fakeLibrary(initial: ProjectDetail[] = []) {
  const projects = new Map(initial.map((p) => [p.id, p]));
  answerCommands(invokeMock, {
    project_list: () => [...projects.values()].map(summary),
    project_load: ({ projectId }) => projects.get(String(projectId)) ?? Promise.reject({ code: "project_not_found_by_id", message: `项目不存在：${projectId}` }),
    create_empty_project: ({ name }) => {
      const created = detail({ id: `p${projects.size + 1}`, name: String(name) });
      projects.set(created.id, created);
      return created;
    },
    rename_project: ({ projectId, name }) => {
      const renamed = { ...projects.get(String(projectId))!, name: String(name) };
      projects.set(renamed.id, renamed);
      return renamed;
    },
    update_project_metadata: ({ projectId, narrator, recordedAt }) => {
      const updated = { ...projects.get(String(projectId))!, narrator: String(narrator), recorded_at: String(recordedAt) };
      projects.set(updated.id, updated);
      return updated;
    },
    project_delete: ({ projectId }) => void projects.delete(String(projectId)),
    pick_audio_path: null,
    list_files: [],
    // The engine diagnosis that opening a project refreshes finds nothing to report, whenever
    // it comes (a slow machine may send it after the test has moved on).
    asr_setup_diagnose: { portStatus: "kerno_asr", health: {}, summaryLines: [], blockingIssue: null },
  });
  return projects;
}

const calls = (cmd: string) => invokeMock.mock.calls.filter(([c]) => c === cmd);
const click = (el: HTMLElement) => act(async () => void fireEvent.click(el));
const showLibrary = () => click(screen.getByRole("tab", { name: "所有" }));
const projectRows = () => within(screen.getByRole("list", { name: "项目列表" })).getAllByRole("listitem");

beforeEach(prepareWorkspaceDom);
afterEach(() => cleanupWorkspaceDom(invokeMock));

describe("projects in the workspace", () => {
  test("a blank name creates 未命名项目; the information dialog opens after creation", async () => {
    fakeLibrary();
    await act(async () => void render(<ProjectPanel />));
    await showLibrary();
    expect(screen.getByText("还没有项目")).toBeInTheDocument();
    await click(screen.getByRole("button", { name: "新建项目" }));
    const create = screen.getByRole("dialog", { name: "新建项目" });
    expect(within(create).getByLabelText("项目名称")).toHaveValue("未命名项目");
    fireEvent.change(within(create).getByLabelText("项目名称"), { target: { value: "  " } });
    await click(within(create).getByRole("button", { name: "创建空项目" }));
    expect(calls("create_empty_project")).toEqual([["create_empty_project", { name: "未命名项目" }]]);
    const info = await screen.findByRole("dialog", { name: "项目信息" });
    expect(info).toHaveTextContent("项目已创建。请填写项目名称与场次信息，便于归档与导出（全部可选，可稍后在 Hub 补充）。");
    expect(within(info).getByRole("button", { name: "稍后填写" })).toBeInTheDocument();
    expect(screen.queryByRole("dialog", { name: "新建项目" })).not.toBeInTheDocument();
    expect(projectRows()).toHaveLength(1);
    expect(projectRows()[0]).toHaveTextContent("未命名项目");
    expect(screen.getByRole("button", { name: "关闭当前项目，返回主页" })).toBeInTheDocument();
  });

  test("a picker cancelled in the create dialog keeps it open and creates nothing", async () => {
    fakeLibrary();
    await act(async () => void render(<ProjectPanel />));
    await click(screen.getByRole("button", { name: "新建项目" }));
    await click(screen.getByRole("button", { name: "导入音频" }));
    expect(screen.getByRole("dialog", { name: "新建项目" })).toBeInTheDocument();
    expect(calls("project_create_from_audio")).toEqual([]);
  });

  test("the duplicate warning offers a free name", async () => {
    fakeLibrary([detail({ id: "a", name: "Interview" }), detail({ id: "b", name: "Interview (2)" })]);
    await act(async () => void render(<ProjectPanel />));
    await click(screen.getByRole("button", { name: "新建项目" }));
    fireEvent.change(screen.getByLabelText("项目名称"), { target: { value: "interview " } });
    expect(screen.getByText(/已有同名项目「Interview」。仍可创建，或使用/)).toBeInTheDocument();
    await click(screen.getByRole("button", { name: "interview (3)" }));
    expect(screen.getByLabelText("项目名称")).toHaveValue("interview (3)");
  });

  test("saving the information without a new name sends no rename; the date is normalised", async () => {
    fakeLibrary([detail({ id: "p1", name: "访谈" })]);
    await act(async () => void render(<ProjectPanel />));
    await showLibrary();
    await click(screen.getByRole("button", { name: "项目信息" }));
    const info = await screen.findByRole("dialog", { name: "项目信息" });
    expect(info).toHaveTextContent("记录场次元信息，便于归档与导出抬头。全部字段可选。");
    fireEvent.change(within(info).getByLabelText("时间"), { target: { value: "2024年3月5日" } });
    fireEvent.change(within(info).getByLabelText("讲述人"), { target: { value: "张三" } });
    await click(within(info).getByRole("button", { name: "保存" }));
    expect(calls("rename_project")).toEqual([]);
    expect(calls("update_project_metadata")[0][1]).toEqual({
      projectId: "p1",
      narrator: "张三",
      recordedAt: "2024-03-05",
      location: "",
      subject: "",
      transcriber: "",
    });
    expect(screen.queryByRole("dialog", { name: "项目信息" })).not.toBeInTheDocument();
  });

  test.each([
    ["the open project closes the project", "p1", false],
    ["another project leaves the open one", "p2", true],
  ])("deleting %s", async (_case, target, stillOpen) => {
    fakeLibrary([detail({ id: "p1", name: "甲" }), detail({ id: "p2", name: "乙", updated_at_ms: 1 })]);
    await act(async () => void render(<ProjectPanel />));
    await showLibrary();
    await click(within(projectRows()[0]).getByRole("button", { name: "项目信息" }));
    await click(within(await screen.findByRole("dialog", { name: "项目信息" })).getByRole("button", { name: "取消" }));
    // The open project is expanded alone; collapsing it lists both again.
    await click(screen.getByRole("button", { name: "收起文件列表" }));
    const row = projectRows().find((li) => li.textContent?.includes(target === "p1" ? "甲" : "乙"))!;
    await click(within(row).getByRole("button", { name: "删除项目" }));
    const confirm = screen.getByRole("alertdialog", { name: "删除项目" });
    expect(confirm).toHaveTextContent(`确定删除「${target === "p1" ? "甲" : "乙"}」？项目内全部文件、语段与本地音频副本将一并移除，此操作不可撤销。`);
    await click(within(confirm).getByRole("button", { name: "确认删除" }));
    expect(calls("project_delete")).toEqual([["project_delete", { projectId: target }]]);
    expect(screen.queryByRole("button", { name: "关闭当前项目，返回主页" }) !== null).toBe(stillOpen);
    expect(projectRows()).toHaveLength(1);
  });

  test("a failed load shows the backend's message once as an error toast", async () => {
    fakeLibrary([detail({ id: "p9", name: "失踪" })]);
    const seen: string[] = [];
    const stop = toastStore.subscribe((t) => t[0] && seen.push(t[0].message));
    await act(async () => void render(<ProjectPanel />));
    await showLibrary();
    // The engine diagnosis that opening a project refreshes finds nothing to report.
    answerCommands(invokeMock, {
      project_load: () => Promise.reject({ code: "project_not_found_by_id", message: "项目不存在：p9" }),
      project_list: [],
      asr_setup_diagnose: { portStatus: "kerno_asr", health: {}, summaryLines: [], blockingIssue: null },
    });
    await click(screen.getByRole("button", { name: "项目信息" }));
    expect(seen).toEqual(["项目不存在：p9"]);
    expect(screen.queryByRole("dialog", { name: "项目信息" })).not.toBeInTheDocument();
    stop();
  });
});

describe("the shell state", () => {
  test.each([
    ["Cannot read properties of undefined (reading 'invoke')", ""],
    ["Kerno shell bridge unavailable (command project_list)", ""],
    ["数据库错误: locked", "数据库错误: locked"],
  ])("a project list failure %j leaves the error line at %j", async (rejection, shown) => {
    answerCommands(invokeMock, { project_list: () => Promise.reject(rejection) });
    const setError = vi.fn();
    const { result } = renderHook(() => useProjectListState(setError));
    await act(async () => undefined);
    expect(result.current.projects).toEqual([]);
    expect(setError).toHaveBeenLastCalledWith(shown);
  });

  test("the same error twice shows one toast; set, cleared and set again, two", () => {
    const { result } = renderHook(() => useProjectLifecycleErrorState());
    const seen: string[] = [];
    const stop = toastStore.subscribe((t) => t[0] && seen.push(t[0].message));
    act(() => result.current.setError(" 出错了 "));
    dismissToast();
    act(() => result.current.setError("出错了"));
    expect(seen).toEqual(["出错了"]);
    act(() => result.current.setError(""));
    act(() => result.current.setError("出错了"));
    expect(getToastSnapshot()[0]?.message).toBe("出错了");
    stop();
  });

  test("opening the settings at the LLM section twice raises its counter to 2; closing resets all", () => {
    const { result } = renderHook(() => useProjectPanelEnvironmentShell());
    act(() => result.current.openEnvironmentAt("online-stt"));
    act(() => result.current.openEnvironmentAt("llm"));
    act(() => result.current.openEnvironmentAt("llm"));
    expect(result.current).toMatchObject({ envOpen: true, focusLocalAsrSeq: 0, focusOnlineSttSeq: 0, focusLlmSeq: 2 });
    act(() => result.current.closeEnvironment());
    expect(result.current).toMatchObject({ envOpen: false, focusLlmSeq: 0 });
  });

  test.each([
    [false, null, { projectId: "p", fileId: "f" }, "editor"],
    [false, null, null, "welcome"],
    [true, null, null, "hub"],
    [true, "f", null, "editor"],
    [true, "f", { projectId: "p", fileId: "g" }, "editor"],
  ] as const)("project %s, file %s, target %j: %s", (open, fileId, target, variant) => {
    expect(resolveWorkspaceShellVariant(open, fileId, target)).toBe(variant);
  });

  test("主页 in the editor lands on the ledger tab 所有 after the close; staying drops the pending page", () => {
    const closeProject = vi.fn();
    const stay = vi.fn();
    const { result, rerender } = renderHook(({ variant }: { variant: WorkspaceShellVariant }) =>
      useProjectPanelWorkspaceNav({ variant, closeProject, stayAfterCloseAttempt: stay }),
      { initialProps: { variant: "editor" } },
    );
    act(() => result.current.goHome());
    expect(closeProject).toHaveBeenCalledOnce();
    rerender({ variant: "welcome" });
    expect(result.current).toMatchObject({ welcomePage: "home", welcomeLedgerTab: "all" });

    act(() => result.current.setWelcomeLedgerTab("recent"));
    rerender({ variant: "editor" });
    act(() => result.current.leaveProjectForWelcomePage("glossary", "memory"));
    act(() => result.current.stayAfterRefusedClose());
    expect(stay).toHaveBeenCalledOnce();
    rerender({ variant: "welcome" });
    expect(result.current.welcomePage).toBe("home");
  });
});

describe("the collapsible editor shell", () => {
  const renderShell = () =>
    render(
      <CollapsibleWorkspaceShell purpose="editor-workspace-shell" sidebar={<button type="button">侧栏按钮</button>}>
        <div data-testid="waveform" onPointerDown={(e) => e.stopPropagation()} />
      </CollapsibleWorkspaceShell>,
    );

  test("a press on the waveform collapses it; presses on the sidebar or its tab do not", () => {
    renderShell();
    fireEvent.pointerDown(screen.getByRole("button", { name: "侧栏按钮" }));
    fireEvent.pointerDown(screen.getByRole("button", { name: "折叠侧栏" }));
    expect(localStorage.getItem("kerno.editor-workspace-sidebar-collapsed")).toBeNull();
    fireEvent.pointerDown(screen.getByTestId("waveform"));
    expect(screen.getByRole("button", { name: "展开侧栏" })).toHaveAttribute("aria-expanded", "false");
    expect(localStorage.getItem("kerno.editor-workspace-sidebar-collapsed")).toBe("1");
    fireEvent.click(screen.getByRole("button", { name: "展开侧栏" }));
    expect(localStorage.getItem("kerno.editor-workspace-sidebar-collapsed")).toBe("0");
  });

  test("without local storage it starts expanded and still toggles", () => {
    vi.stubGlobal("localStorage", undefined);
    renderShell();
    fireEvent.click(screen.getByRole("button", { name: "折叠侧栏" }));
    expect(screen.getByRole("button", { name: "展开侧栏" })).toBeInTheDocument();
  });
});
