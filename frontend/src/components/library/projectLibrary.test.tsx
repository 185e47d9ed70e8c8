import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import type { FileSummary, ProjectDetail } from "../../ipc/projectTypes";
import { getToastSnapshot } from "../../services/ui/toast";
import { asrSetupReportFixture, fileSummaryFixture } from "../../test/fixtures";
import { answerCommands } from "../../test/invokeRoutes";
import { cleanupWorkspaceDom, prepareWorkspaceDom } from "../../test/workspaceDom";
import { ProjectPanel } from "../workspace/ProjectPanel";

vi.mock("../../ipc/core", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../ipc/core")>()),
  invoke: vi.fn(),
  listen: vi.fn(async () => async () => undefined),
}));
const invokeMock = vi.mocked(invoke);


const file = (id: string, over: Partial<FileSummary> = {}) => fileSummaryFixture({ id, name: `${id}.wav`, updated_at_ms: 1000, duration_sec: 65, ...over });

type Lib = Map<string, { name: string; updated_at_ms: number; files: FileSummary[] }>;

// A library kept by the fake backend, with the file commands' answers and refusals.
function fakeLibrary(projects: Record<string, { name: string; updated_at_ms?: number; files?: FileSummary[] }>, refusals: Record<string, string> = {}) {
  const refused = refusals;
  const lib: Lib = new Map(Object.entries(projects).map(([id, p]) => [id, { name: p.name, updated_at_ms: p.updated_at_ms ?? 1, files: p.files ?? [] }]));
  const detail = (id: string): ProjectDetail => {
    const p = lib.get(id)!;
    return { id, name: p.name, files: p.files, created_at_ms: 0, updated_at_ms: p.updated_at_ms };
  };
  const owner = (fileId: string) => [...lib.entries()].find(([, p]) => p.files.some((f) => f.id === fileId))!;
  const allNames = () => [...lib.values()].flatMap((p) => p.files.map((f) => f.name));
  const refuse = (cmd: string) => {
    if (refused[cmd]) throw refused[cmd];
  };
  answerCommands(invokeMock, {
    project_list: () => [...lib.keys()].map((id) => ({ id, name: lib.get(id)!.name, file_count: lib.get(id)!.files.length, updated_at_ms: lib.get(id)!.updated_at_ms })),
    project_load: ({ projectId }) => detail(projectId),
    list_files: ({ projectId }) => lib.get(projectId)?.files ?? [],
    load_file: ({ fileId }) => ({ ...owner(fileId)[1].files.find((f) => f.id === fileId), project_id: owner(fileId)[0], audio_path: null, segments: [], created_at_ms: 0 }),
    rename_file: ({ fileId, name }) => {
      refuse("rename_file");
      const p = owner(fileId)[1];
      p.files = p.files.map((f) => (f.id === fileId ? { ...f, name: name.trim() } : f));
      return null;
    },
    delete_file: ({ fileId }) => {
      refuse("delete_file");
      const p = owner(fileId)[1];
      p.files = p.files.filter((f) => f.id !== fileId);
      return null;
    },
    move_file_to_project: ({ fileId, destProjectId }) => {
      refuse("move_file_to_project");
      const [, from] = owner(fileId);
      const moved = from.files.find((f) => f.id === fileId)!;
      from.files = from.files.filter((f) => f.id !== fileId);
      lib.get(destProjectId)!.files.push(moved);
      return { fileId, finalName: moved.name, renamed: false };
    },
    copy_file_to_project: ({ fileId, destProjectId }) => {
      refuse("copy_file_to_project");
      const source = owner(fileId)[1].files.find((f) => f.id === fileId)!;
      const finalName = allNames().includes(source.name) ? source.name.replace(/(\.\w+)$/, " (2)$1") : source.name;
      lib.get(destProjectId)!.files.push({ ...source, id: `${fileId}-copy`, name: finalName, updated_at_ms: 5000 });
      return { fileId: `${fileId}-copy`, finalName, renamed: finalName !== source.name };
    },
    reveal_file_in_file_manager: () => {
      refuse("reveal_file_in_file_manager");
      return null;
    },
    reveal_project_in_file_manager: null,
    // The workspace's start-up diagnosis: answered, so its failure toast never stands first.
    asr_setup_diagnose: asrSetupReportFixture(),
    rename_project: ({ projectId, name }) => {
      lib.get(projectId)!.name = name;
      return detail(projectId);
    },
  });
  return refused;
}

const calls = (cmd: string) => invokeMock.mock.calls.filter(([c]) => c === cmd).map(([, args]) => args as Record<string, unknown>);
const click = (el: HTMLElement) => act(async () => void fireEvent.click(el));
const projectRows = () => within(screen.getByRole("list", { name: "项目列表" })).getAllByRole("listitem");
const projectRow = (name: string) => projectRows().find((li) => li.querySelector(".ledger-row-main")?.textContent?.startsWith(name))!;
const fileRow = (name: string) => screen.getAllByRole("listitem").find((li) => li.getAttribute("data-file-id") && li.textContent?.includes(name))!;
const toastText = () => getToastSnapshot()[0]?.message;

async function renderLibrary() {
  await act(async () => void render(<ProjectPanel />));
  await click(screen.getByRole("tab", { name: "所有" }));
}
async function expand(name: string) {
  await click(within(projectRow(name)).getByRole("button", { name: "展开文件列表" }));
}
async function menuPick(target: HTMLElement, ...labels: string[]) {
  await act(async () => void fireEvent.contextMenu(target, { clientX: 50, clientY: 50 }));
  for (const label of labels) await click(screen.getByRole("menuitem", { name: new RegExp(`^${label}`) }));
}

beforeEach(prepareWorkspaceDom);
afterEach(() => cleanupWorkspaceDom(invokeMock));

describe("the library", () => {
  test("an expanded project shows only its own row and its files, newest first", async () => {
    fakeLibrary({
      a: { name: "甲", updated_at_ms: 3, files: [file("old", { updated_at_ms: 1 }), file("new", { updated_at_ms: 9, segment_count: 4, finalized_count: 1, file_type: "paired" })] },
      b: { name: "乙", updated_at_ms: 2 },
    });
    await renderLibrary();
    expect(projectRows()).toHaveLength(2);
    await expand("甲");
    const files = within(screen.getByRole("list", { name: "项目文件" })).getAllByRole("listitem");
    expect(files.map((li) => li.getAttribute("data-file-id"))).toEqual(["new", "old"]);
    expect(files[0]).toHaveTextContent("音频 · 1:05");
    expect(files[0]).toHaveTextContent("定稿 1");
    expect(screen.queryByText("乙")).not.toBeInTheDocument();
    expect(within(screen.getByRole("toolbar", { name: "项目操作" })).getByRole("button", { name: "批量转写" })).toBeEnabled();
    await click(within(projectRow("甲")).getByRole("button", { name: "收起文件列表" }));
    expect(screen.getByText("乙")).toBeInTheDocument();
  });

  test("a project without files says how to add some; a failed list shows the error", async () => {
    fakeLibrary({ a: { name: "甲", updated_at_ms: 3 }, b: { name: "乙", updated_at_ms: 2, files: [file("x")] } });
    await renderLibrary();
    await expand("甲");
    expect(screen.getByText("暂无文件。请使用下方按钮导入音频或转录文本。")).toBeInTheDocument();
    await click(within(projectRow("甲")).getByRole("button", { name: "收起文件列表" }));
    const routes = invokeMock.getMockImplementation()!;
    invokeMock.mockImplementation(async (cmd, args) => (cmd === "list_files" ? Promise.reject("数据库已锁定") : routes(cmd, args)));
    await expand("乙");
    expect(toastText()).toBe("数据库已锁定");
    expect(screen.getByText("暂无文件。请使用下方按钮导入音频或转录文本。")).toBeInTheDocument();
  });

  test("projects page by eight until the list area is measured", async () => {
    fakeLibrary(Object.fromEntries(Array.from({ length: 10 }, (_, i) => [`p${i}`, { name: `项目${i}`, updated_at_ms: 100 - i }])));
    await renderLibrary();
    const pager = screen.getByRole("navigation", { name: "项目列表翻页" });
    expect(pager).toHaveTextContent("第 1 / 2 页");
    expect(within(pager).getByRole("button", { name: "上一页" })).toBeDisabled();
    await click(within(pager).getByRole("button", { name: "下一页" }));
    expect(projectRows().map((li) => li.textContent?.slice(0, 3))).toEqual(["项目8", "项目9"]);
  });

  test("the recent tab lists files across projects with their project; a click opens one", async () => {
    fakeLibrary({ a: { name: "甲", updated_at_ms: 3, files: [file("f1", { updated_at_ms: 5 })] }, b: { name: "乙", updated_at_ms: 2, files: [file("f2", { updated_at_ms: 8 })] } });
    await act(async () => void render(<ProjectPanel />));
    const rows = within(screen.getByRole("list", { name: "最近文件" })).getAllByRole("listitem");
    expect(rows.map((r) => r.getAttribute("data-file-id"))).toEqual(["f2", "f1"]);
    expect(rows[0]).toHaveTextContent("乙");
    await click(within(rows[1]).getAllByRole("button")[0]);
    expect(calls("load_file")).toEqual([{ fileId: "f1" }]);
  });

  test("until the project list answers, both tabs say they are loading, not that the library is empty", async () => {
    fakeLibrary({});
    const answer = invokeMock.getMockImplementation()!;
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    invokeMock.mockImplementation(async (cmd, args) => {
      if (cmd === "project_list") await held;
      return answer(cmd, args);
    });
    await act(async () => void render(<ProjectPanel />));
    expect(screen.getByText("正在加载最近文件…")).toBeInTheDocument();
    expect(screen.queryByText("暂无最近文件，请先新建项目或导入内容包。")).toBeNull();
    await click(screen.getByRole("tab", { name: "所有" }));
    expect(screen.getByText("正在加载项目…")).toBeInTheDocument();
    expect(screen.queryByText("还没有项目")).toBeNull();
    await act(async () => release());
    expect(screen.getByText("还没有项目")).toBeInTheDocument();
    await click(screen.getByRole("tab", { name: "最近" }));
    expect(screen.getByText("暂无最近文件，请先新建项目或导入内容包。")).toBeInTheDocument();
  });

  test("without projects no recent files are asked for", async () => {
    fakeLibrary({});
    await act(async () => void render(<ProjectPanel />));
    expect(screen.getByText("暂无最近文件，请先新建项目或导入内容包。")).toBeInTheDocument();
    expect(calls("list_files")).toEqual([]);
  });
});

describe("menus", () => {
  test("打开所在位置 reveals the project or the file; a refusal shows its message", async () => {
    fakeLibrary({ a: { name: "甲", files: [file("f1")] } }, { reveal_file_in_file_manager: "文件不存在。" });
    await renderLibrary();
    await menuPick(projectRow("甲"), "打开所在位置");
    expect(calls("reveal_project_in_file_manager")).toEqual([{ projectId: "a" }]);
    await expand("甲");
    await menuPick(fileRow("f1.wav"), "打开所在位置");
    expect(calls("reveal_file_in_file_manager")).toEqual([{ fileId: "f1" }]);
    expect(toastText()).toBe("文件不存在。");
  });

  test("项目信息 from the menu of another project loads it first, then opens its dialog", async () => {
    fakeLibrary({ a: { name: "甲", updated_at_ms: 3 }, b: { name: "乙", updated_at_ms: 2 } });
    await renderLibrary();
    await menuPick(projectRow("乙"), "项目信息");
    expect(calls("project_load")).toEqual([{ projectId: "b" }]);
    expect(await screen.findByRole("dialog", { name: "项目信息" })).toBeInTheDocument();
    expect(projectRows()).toHaveLength(1);
    expect(projectRows()[0]).toHaveTextContent("乙");
  });

  test("导出内容包 from the menu opens the project, then the bundle scope with the library chosen", async () => {
    fakeLibrary({ a: { name: "甲", updated_at_ms: 3 }, b: { name: "乙", updated_at_ms: 2 } });
    await renderLibrary();
    await menuPick(projectRow("乙"), "导出内容包（zip）…");
    expect(calls("project_load")).toEqual([{ projectId: "b" }]);
    const dialog = await screen.findByRole("dialog", { name: "导出内容包" });
    expect(within(dialog).getByRole("radio", { name: /^整库/ })).toBeChecked();
    expect(within(dialog).getByRole("radio", { name: /^当前项目/ })).toBeDisabled();
  });
});

describe("renaming a project in place", () => {
  test("Escape cancels; a blank draft cannot be saved; 保存 renames it", async () => {
    fakeLibrary({ a: { name: "甲" } });
    await renderLibrary();
    await menuPick(projectRow("甲"), "重命名");
    const field = () => screen.getByRole("textbox", { name: "项目名称" });
    expect(field()).toHaveValue("甲");
    await act(async () => void fireEvent.keyDown(field(), { key: "Escape" }));
    expect(screen.queryByRole("textbox", { name: "项目名称" })).not.toBeInTheDocument();
    await menuPick(projectRow("甲"), "重命名");
    fireEvent.change(field(), { target: { value: "  " } });
    expect(screen.getByRole("button", { name: "保存" })).toBeDisabled();
    fireEvent.change(field(), { target: { value: "甲方访谈" } });
    await click(screen.getByRole("button", { name: "保存" }));
    expect(calls("rename_project")).toEqual([{ projectId: "a", name: "甲方访谈" }]);
  });
});

describe("changing files", () => {
  test("a refused rename keeps the inline editor with the draft; a good one saves the trimmed name", async () => {
    const refused = fakeLibrary({ a: { name: "甲", files: [file("f1")] } }, { rename_file: "该名称已存在。" });
    await renderLibrary();
    await expand("甲");
    await click(within(fileRow("f1.wav")).getByRole("button", { name: "重命名 f1.wav" }));
    fireEvent.change(screen.getByRole("textbox", { name: "文件名称" }), { target: { value: "  taken.wav " } });
    await click(screen.getByRole("button", { name: "保存" }));
    expect(toastText()).toBe("该名称已存在。");
    expect(screen.getByRole("textbox", { name: "文件名称" })).toHaveValue("  taken.wav ");
    delete refused.rename_file;
    await click(screen.getByRole("button", { name: "保存" }));
    expect(calls("rename_file").at(-1)).toEqual({ fileId: "f1", name: "taken.wav" });
    expect(screen.queryByRole("textbox", { name: "文件名称" })).not.toBeInTheDocument();
    expect(screen.getByText("taken.wav")).toBeInTheDocument();
  });

  test("a failed delete leaves its dialog open; a good one removes the file", async () => {
    const refused = fakeLibrary({ a: { name: "甲", files: [file("f1")] } }, { delete_file: "Query returned no rows" });
    await renderLibrary();
    await expand("甲");
    await click(within(fileRow("f1.wav")).getByRole("button", { name: "删除 f1.wav" }));
    const dialog = screen.getByRole("alertdialog", { name: "删除项目文件" });
    expect(dialog).toHaveTextContent("确定删除「f1.wav」？本地音频副本与语段将一并移除，此操作不可撤销。");
    await click(within(dialog).getByRole("button", { name: "确认删除" }));
    expect(toastText()).toBe("Query returned no rows");
    expect(screen.getByRole("alertdialog", { name: "删除项目文件" })).toBeInTheDocument();
    delete refused.delete_file;
    await click(within(screen.getByRole("alertdialog", { name: "删除项目文件" })).getByRole("button", { name: "确认删除" }));
    expect(screen.queryByRole("alertdialog")).not.toBeInTheDocument();
    expect(screen.getByText("暂无文件。请使用下方按钮导入音频或转录文本。")).toBeInTheDocument();
  });

  test("a copy into the file's own project names the numbered copy", async () => {
    fakeLibrary({ a: { name: "甲", updated_at_ms: 3, files: [file("f1", { name: "访谈.wav" })] }, b: { name: "乙", updated_at_ms: 2 } });
    await renderLibrary();
    await expand("甲");
    await menuPick(fileRow("访谈.wav"), "复制到…", "甲（当前）");
    const dialog = screen.getByRole("alertdialog", { name: "复制到其他项目" });
    expect(dialog).toHaveTextContent("将「访谈.wav」复制到「甲」？将生成独立副本（语段与托管音频一并复制）。");
    await click(within(dialog).getByRole("button", { name: "确认复制" }));
    expect(toastText()).toBe("复制完成，已重命名为「访谈 (2).wav」");
    expect(screen.getByText("访谈 (2).wav")).toBeInTheDocument();
  });

  test("a failed move closes its dialog, refreshes both projects and then shows the message", async () => {
    fakeLibrary({ a: { name: "甲", updated_at_ms: 3, files: [file("f1")] }, b: { name: "乙", updated_at_ms: 2 } }, { move_file_to_project: "搬迁音频失败: 权限不足" });
    await renderLibrary();
    await expand("甲");
    await menuPick(fileRow("f1.wav"), "移动到…", "乙");
    const dialog = screen.getByRole("alertdialog", { name: "移动到其他项目" });
    expect(dialog).toHaveTextContent("将「f1.wav」移动到「乙」？语段与音频会一并带走。");
    const before = calls("list_files").length;
    await click(within(dialog).getByRole("button", { name: "确认移动" }));
    expect(screen.queryByRole("alertdialog")).not.toBeInTheDocument();
    expect(calls("list_files").slice(before).map((a) => a.projectId)).toEqual(expect.arrayContaining(["a", "b"]));
    expect(toastText()).toBe("搬迁音频失败: 权限不足");
  });

  test.each([
    ["a press that moves under 6 px opens the file", { x: 13, y: 14 }, true],
    ["a drag onto another project moves the file without asking", { x: 30, y: 40 }, false],
  ])("%s", async (_case, release, opens) => {
    fakeLibrary({ a: { name: "甲", updated_at_ms: 3, files: [file("f1"), file("f2")] }, b: { name: "乙", updated_at_ms: 2 } });
    await renderLibrary();
    await expand("甲");
    // The row under the pointer: another project's row.
    const other = document.createElement("div");
    other.setAttribute("data-library-project-id", "b");
    document.body.append(other);
    vi.stubGlobal("document", Object.assign(document, { elementFromPoint: () => other }));
    const row = fileRow("f1.wav");
    await act(async () => void fireEvent.pointerDown(row, { button: 0, clientX: 10, clientY: 10 }));
    await act(async () => void fireEvent.pointerMove(window, { clientX: release.x, clientY: release.y }));
    expect(row.classList.contains("ledger-file-row-dragging")).toBe(!opens);
    await act(async () => void fireEvent.pointerUp(window, { clientX: release.x, clientY: release.y }));
    await click(within(row).getAllByRole("button")[0]);
    expect(calls("load_file")).toEqual(opens ? [{ fileId: "f1" }] : []);
    expect(calls("move_file_to_project")).toEqual(opens ? [] : [{ fileId: "f1", destProjectId: "b" }]);
    expect(screen.queryByRole("alertdialog")).not.toBeInTheDocument();
    if (!opens) expect(toastText()).toBe("移动完成");
    other.remove();
  });
});
