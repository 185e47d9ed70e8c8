// Imports against a real `kerno --serve`: the same recording imported twice raises the duplicate
// question, and the library-location view moves media that exist. The native pickers are replaced
// by answers to their commands; everything after the pick runs as in the application.
import { mkdir, mkdtemp, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { toneWav } from "./wavFixture";
import { createEmptyProjectFromWelcome, invokeInPage as invokeShared, openWorkspacePage } from "./workspacePage";

const PROJECT = "导入测试";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
let wavPath: string;
let mediaTarget: string;
let srtPath: string;
const ipcCalls: { cmd: string; args: Record<string, unknown> }[] = [];
const policyErrors: string[] = [];

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-imports-"));
  wavPath = join(workDir, "tone.wav");
  await writeFile(wavPath, toneWav(1));
  srtPath = join(workDir, "tone.srt");
  await writeFile(srtPath, "1\n00:00:00,000 --> 00:00:00,800\n一段字幕\n");
  mediaTarget = join(workDir, "media-library");
  await mkdir(mediaTarget);

  kerno = await startKernoServe();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, async (opened) => {
    await opened.route("**/ipc", async (route) => {
      const { cmd, args } = JSON.parse(route.request().postData() ?? "{}") as { cmd: string; args: Record<string, unknown> };
      ipcCalls.push({ cmd, args });
      const answer = (value: unknown) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: true, value }) });
      if (cmd === "plugin:window|destroy") await answer(null);
      else if (cmd === "pick_audio_paths") await answer([wavPath]);
      else if (cmd === "pick_text_path") await answer(srtPath);
      else if (cmd === "pick_media_base_dir_preview") {
        const summary = await invokeInPage<unknown>("get_media_base_managed_summary");
        await answer({ path: mediaTarget, summary });
      } else await route.continue();
    });
  });
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

const invokeInPage = <T>(cmd: string, args: Record<string, unknown> = {}) => invokeShared<T>(page, cmd, args);

type Detail = { id: string; files: { id: string; name: string; duration_sec: number | null }[] };
const projectFiles = async () => {
  const [summary] = await invokeInPage<Array<{ id: string }>>("project_list");
  return (await invokeInPage<Detail>("project_load", { projectId: summary.id })).files;
};
const fileNames = async () => (await projectFiles()).map((f) => f.name).sort();

// From any view, once the workspace is idle: home, the project's file list expanded, then its
// "导入音频". The first file of a project opens in the editor; later imports stay in the hub.
async function importFromLibrary(button = "导入音频") {
  const home = page.getByRole("navigation", { name: "主工作区" }).getByRole("button", { name: "主页" });
  await expect.poll(() => home.isEnabled(), { timeout: 30_000 }).toBe(true);
  await home.click();
  const actions = page.getByRole("toolbar", { name: "项目操作" });
  if (!(await actions.isVisible())) await page.getByRole("button", { name: "展开文件列表" }).first().click();
  await actions.getByRole("button", { name: button }).click();
}

// The project's row in the home page's ledger, read without reloading the page.
async function ledgerFileCount(): Promise<string | null> {
  const home = page.getByRole("navigation", { name: "主工作区" }).getByRole("button", { name: "主页" });
  await expect.poll(() => home.isEnabled(), { timeout: 30_000 }).toBe(true);
  await home.click();
  const tab = page.getByRole("tab", { name: "所有" });
  if ((await tab.count()) > 0) await tab.click();
  const meta = page.getByRole("list", { name: "项目列表" }).getByRole("listitem").filter({ hasText: PROJECT }).locator(".ledger-row-main .ledger-row-meta").first();
  return (await meta.textContent())?.replace(/^.*· /, "") ?? null;
}

const checklistRow = (title: string) => page.getByRole("region", { name: "上手清单" }).getByRole("listitem").filter({ hasText: title });

describe("importing the same recording twice", () => {
  test("a fresh library shows the first steps on the page and in the inbox", async () => {
    await checklistRow("创建项目并导入音频").getByLabel("未完成").waitFor();
    await page.getByRole("button", { name: "活动与提醒" }).click();
    const inbox = page.getByRole("region", { name: "活动" });
    await inbox.getByText("上手待办").waitFor();
    expect(await inbox.getByRole("listitem").count()).toBe(4);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "imports-welcome-inbox.png") });
    await page.keyboard.press("Escape");
    await expect.poll(() => inbox.count()).toBe(0);
  });

  test("the first import adds the file without asking", async () => {
    await createEmptyProjectFromWelcome(page, PROJECT);

    await importFromLibrary();
    await expect.poll(fileNames).toEqual(["tone"]);
    await expect.poll(ledgerFileCount).toBe("1 个文件");
    expect(ipcCalls.filter((c) => c.cmd === "import_audio_to_project").map((c) => c.args)).toEqual([
      expect.objectContaining({ name: "tone", srcPath: wavPath }),
    ]);
    expect(await page.getByRole("alertdialog", { name: "检测到重复导入" }).count()).toBe(0);
  });

  test("the second import asks; 取消 leaves the project as it was", async () => {
    await importFromLibrary();
    const dialog = page.getByRole("alertdialog", { name: "检测到重复导入" });
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain("该文件路径已在当前项目中导入过（「tone」）。再次导入将创建新副本，不会覆盖已有语段或音频。");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "imports-duplicate-dialog.png") });
    await dialog.getByRole("button", { name: "取消" }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await fileNames()).toEqual(["tone"]);
  });

  test("打开已有 opens the earlier file instead of importing", async () => {
    const [file] = await projectFiles();
    const before = ipcCalls.filter((c) => c.cmd === "load_file" && c.args.fileId === file.id).length;
    await importFromLibrary();
    const dialog = page.getByRole("alertdialog", { name: "检测到重复导入" });
    await dialog.getByRole("button", { name: "打开已有" }).click();
    await expect.poll(() => ipcCalls.filter((c) => c.cmd === "load_file" && c.args.fileId === file.id).length).toBeGreaterThan(before);
    expect(await fileNames()).toEqual(["tone"]);
  });

  test("仍要导入 adds a copy under a numbered name", async () => {
    await importFromLibrary();
    await page.getByRole("alertdialog", { name: "检测到重复导入" }).getByRole("button", { name: "仍要导入" }).click();
    await expect.poll(fileNames).toEqual(["tone", "tone (2)"]);
    await expect.poll(ledgerFileCount).toBe("2 个文件");
    expect(policyErrors).toEqual([]);
  });
});

test("a transcript named like a recording is attached to it without a duplicate question", async () => {
  const checksBefore = ipcCalls.filter((c) => c.cmd === "check_project_import_duplicate").length;
  await importFromLibrary("导入转录文本");
  const tone = async () => (await projectFiles()).find((f) => f.name === "tone")!;
  await expect.poll(async () => (await invokeInPage<{ segments: { text: string }[] }>("load_file", { fileId: (await tone()).id })).segments.map((x) => x.text)).toEqual(["一段字幕"]);
  expect(ipcCalls.filter((c) => c.cmd === "import_transcript_to_project").map((c) => c.args)).toEqual([expect.objectContaining({ srcPath: srtPath, targetFileId: null })]);
  expect(ipcCalls.filter((c) => c.cmd === "check_project_import_duplicate")).toHaveLength(checksBefore);
  expect(await fileNames()).toEqual(["tone", "tone (2)"]);
});

test("opening the imported recording ticks its step on the welcome checklist", async () => {
  const home = page.getByRole("navigation", { name: "主工作区" }).getByRole("button", { name: "主页" });
  await expect.poll(() => home.isEnabled(), { timeout: 30_000 }).toBe(true);
  await home.click();
  // A later import leaves the user in the project's hub; the checklist is on the welcome page.
  const leaveHub = page.getByRole("button", { name: "关闭当前项目，返回主页" });
  if ((await leaveHub.count()) === 1) await leaveHub.click();
  await checklistRow("创建项目并导入音频").getByLabel("已完成").waitFor();
  // The engine's state arrives after the page: the step settles once it has.
  await expect.poll(() => checklistRow("准备本机 ASR").getByLabel("未完成").count()).toBe(1);
});

describe("the library location", () => {
  test("with media present, choosing a folder asks with the file count and moves the media there", async () => {
    await page.getByRole("button", { name: /^设置/ }).click();
    await page.getByRole("button", { name: /偏好设置/ }).click();
    const group = page.getByRole("region", { name: "内容库位置" });
    await group.getByText("默认", { exact: true }).waitFor();
    await group.getByRole("button", { name: "选择…" }).click();

    const dialog = page.getByRole("alertdialog", { name: "搬迁媒体库" });
    await dialog.getByText("将把 2 个音频文件（及波形缓存）搬到：").waitFor();
    await dialog.getByText(mediaTarget, { exact: true }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, "imports-relocate-dialog.png") });
    await dialog.getByRole("button", { name: "搬迁" }).click();
    await expect.poll(() => dialog.count()).toBe(0);

    await group.getByText(mediaTarget, { exact: true }).waitFor();
    expect(await group.getByText("默认", { exact: true }).count()).toBe(0);
    const [summary] = await invokeInPage<Array<{ id: string }>>("project_list");
    expect((await readdir(join(mediaTarget, "projects", summary.id))).filter((n) => n.endsWith(".wav"))).toHaveLength(2);
    expect(await invokeInPage<{ mediaBaseDir: string; isCustom: boolean }>("get_media_base_dir_info")).toMatchObject({ isCustom: true });
    expect(policyErrors).toEqual([]);
  });
});
