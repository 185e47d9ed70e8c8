import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import type { MediaBaseDirInfo } from "../../ipc/projectAsrMaintenanceApi";
import { answerCommands, SERVE_URL, type CommandRoute } from "../../test/invokeRoutes";
import { EnvLibraryLocationSection } from "./EnvLibraryLocationSection";

vi.mock("../../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const ROOT = "/home/k/.local/share/studio.halvenmoor.kerno";
const info = (over: Partial<MediaBaseDirInfo> = {}): MediaBaseDirInfo => ({ mediaBaseDir: ROOT, isCustom: false, appDataRoot: ROOT, unavailable: false, ...over });
const summary = (fileCount: number) => ({ fileCount, projectCount: fileCount > 0 ? 1 : 0, needsRelocate: fileCount > 0 });

function setup(routes: Record<string, CommandRoute>) {
  answerCommands(invokeMock, {
    get_media_base_dir_info: info(),
    commit_media_base_dir_change: ({ path }) => (path ? info({ mediaBaseDir: path, isCustom: true }) : info()),
    ...routes,
  });
  render(<EnvLibraryLocationSection />);
}

const commits = () => invokeMock.mock.calls.filter(([cmd]) => cmd === "commit_media_base_dir_change").map(([, args]) => args);
const button = (name: string) => screen.getByRole("button", { name });

beforeEach(() => jsdom.reconfigure({ url: SERVE_URL }));
afterEach(() => invokeMock.mockReset());

describe("an empty library", () => {
  test("选择… changes the folder at once, without a dialog", async () => {
    setup({ pick_media_base_dir_preview: { path: "/mnt/media", summary: summary(0) } });
    await screen.findByText(ROOT);
    expect(screen.getByText("默认")).toBeInTheDocument();
    expect(button("恢复默认")).toBeDisabled();
    fireEvent.click(button("选择…"));
    await screen.findByText("/mnt/media");
    expect(commits()).toEqual([{ path: "/mnt/media", relocate: false }]);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(screen.queryByText("默认")).toBeNull();
    expect(button("恢复默认")).toBeEnabled();
  });

  test("恢复默认 goes back to the default, sent as an empty path", async () => {
    setup({ get_media_base_dir_info: info({ mediaBaseDir: "/mnt/media", isCustom: true }), get_media_base_managed_summary: summary(0) });
    await screen.findByText("/mnt/media");
    fireEvent.click(button("恢复默认"));
    await screen.findByText(ROOT);
    expect(commits()).toEqual([{ path: "", relocate: false }]);
  });

  test("a cancelled picker changes nothing and shows no error", async () => {
    setup({ pick_media_base_dir_preview: null });
    await screen.findByText(ROOT);
    fireEvent.click(button("选择…"));
    await waitFor(() => expect(button("选择…")).toBeEnabled());
    expect(commits()).toEqual([]);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("a library with media", () => {
  test("the confirmation shows the file count and target; confirming relocates", async () => {
    let finish: (value: MediaBaseDirInfo) => void = () => undefined;
    setup({
      pick_media_base_dir_preview: { path: "/mnt/media", summary: summary(3) },
      commit_media_base_dir_change: () => new Promise((resolve) => (finish = resolve)),
    });
    await screen.findByText(ROOT);
    fireEvent.click(button("选择…"));
    const dialog = await screen.findByRole("alertdialog", { name: "搬迁媒体库" });
    expect(within(dialog).getByText("将把 3 个音频文件（及波形缓存）搬到：")).toBeInTheDocument();
    expect(within(dialog).getByText("/mnt/media")).toBeInTheDocument();
    expect(commits()).toEqual([]);

    fireEvent.click(within(dialog).getByRole("button", { name: "搬迁" }));
    await within(dialog).findByRole("button", { name: "正在搬迁…" });
    expect(within(dialog).getByRole("button", { name: "正在搬迁…" })).toBeDisabled();
    expect(within(dialog).getByRole("button", { name: "取消" })).toBeDisabled();
    expect(button("选择…")).toBeDisabled();
    fireEvent.click(document.querySelector(".library-location-scrim")!);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByRole("alertdialog", { name: "搬迁媒体库" })).toBeInTheDocument();
    // The busy label paints first; the command goes out a frame later.
    await waitFor(() => expect(commits()).toEqual([{ path: "/mnt/media", relocate: true }]));

    await act(async () => finish(info({ mediaBaseDir: "/mnt/media", isCustom: true })));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(screen.getByText("/mnt/media")).toBeInTheDocument();
  });

  test("the default target reads 应用数据目录（默认）; a refusal keeps the dialog open with the text, 取消 closes it", async () => {
    setup({
      get_media_base_dir_info: info({ mediaBaseDir: "/mnt/media", isCustom: true }),
      get_media_base_managed_summary: summary(2),
      commit_media_base_dir_change: () => Promise.reject("正在转写，请结束后再搬迁媒体库。"),
    });
    await screen.findByText("/mnt/media");
    fireEvent.click(button("恢复默认"));
    const dialog = await screen.findByRole("alertdialog", { name: "搬迁媒体库" });
    expect(within(dialog).getByText("应用数据目录（默认）")).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("button", { name: "搬迁" }));
    await within(dialog).findByText("正在转写，请结束后再搬迁媒体库。");
    expect(commits()).toEqual([{ path: "", relocate: true }]);
    expect(screen.getAllByRole("alert")).toHaveLength(1);
    fireEvent.click(within(dialog).getByRole("button", { name: "取消" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(screen.getByText("/mnt/media")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent("正在转写，请结束后再搬迁媒体库。");
  });

  test("an unreachable custom folder: the alert line, 恢复默认 enabled, and a reconnect dialog", async () => {
    setup({
      get_media_base_dir_info: info({ mediaBaseDir: "/gone/media", isCustom: true, unavailable: true }),
      pick_media_base_dir_preview: { path: "/mnt/new", summary: summary(4) },
    });
    await screen.findByText("/gone/media");
    expect(screen.getByRole("alert")).toHaveTextContent("目录不可达（可能已被删除、移动或所在磁盘未挂载）。可点击「恢复默认」或「选择…」重新连接。");
    expect(button("恢复默认")).toBeEnabled();
    fireEvent.click(button("选择…"));
    const dialog = await screen.findByRole("alertdialog", { name: "重新连接媒体库" });
    expect(within(dialog).getByText("旧目录不可达，无法搬迁 4 个音频文件。将尝试在新位置按原有结构重新连接已存在的文件：")).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "重新连接" })).toBeEnabled();
  });
});

test.each([
  ["a plain text", "数据库不可用", "数据库不可用"],
  ["an Error", new Error("boom"), "boom"],
])("a failed first load shows %s", async (_label, rejection, text) => {
  setup({ get_media_base_dir_info: () => Promise.reject(rejection) });
  expect(await screen.findByRole("alert")).toHaveTextContent(text);
  expect(screen.getByText("加载中…")).toBeInTheDocument();
});
