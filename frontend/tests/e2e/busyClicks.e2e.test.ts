// A click made while the open project is refreshed in the background, against a real `kerno
// --serve`: the refresh that follows a file's rename is held open through the page's test hook,
// the user clicks (a recent file's row, a project's row, 打开上次编辑, a file's rename button),
// the refresh is let go, and what the click asked for is there.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { launchChromium, startKernoServe, type KernoServe } from "./harness";
import { srtOf } from "./srtFixture";
import { invokeInPage as invokeShared, openFileFromLedger, openWorkspacePage, recentFileButton, turnTestHooksOn, waitForWelcome } from "./workspacePage";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
let projectId: string;
let target: { id: string; name: string };
let appendixId: string;
let renames = 0;
const policyErrors: string[] = [];

type HoldWindow = { __KERNO_TEST_HOLD_REFRESH__?: () => Promise<void>; __refreshesHeld?: number; __releaseRefreshes?: () => void };
type FileRow = { id: string; name: string };

const invokeInPage = <T>(cmd: string, args: Record<string, unknown> = {}) => invokeShared<T>(page, cmd, args);
const fileList = () => page.getByRole("list", { name: "项目文件" });
const fileRow = (name: string) => fileList().getByRole("listitem").filter({ hasText: name });
const editorLines = () => page.locator("[data-transcript-editor-core='1'] .cm-content .cm-line");
const storedName = async (fileId: string) => (await invokeInPage<FileRow[]>("list_files", { projectId })).find((f) => f.id === fileId)?.name;

// Where a user's pointer would go: the element's middle, with no wait for it to take clicks
// (whatever lies on top of it then gets the pointer, as it would for the user).
async function pointAt(locator: Locator) {
  await locator.waitFor({ state: "attached" });
  const box = await locator.boundingBox();
  if (!box) throw new Error("the element has no box on the page");
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
}
async function pressAt(locator: Locator) {
  await pointAt(locator);
  await page.mouse.down();
  await page.mouse.up();
}

// Holds every refresh of the open project from now on, until released.
const holdRefreshes = () =>
  page.evaluate(() => {
    const w = window as unknown as HoldWindow;
    const waiting: (() => void)[] = [];
    w.__refreshesHeld = 0;
    w.__KERNO_TEST_HOLD_REFRESH__ = () =>
      new Promise<void>((resolve) => {
        w.__refreshesHeld! += 1;
        waiting.push(resolve);
      });
    w.__releaseRefreshes = () => {
      delete w.__KERNO_TEST_HOLD_REFRESH__;
      for (const resolve of waiting) resolve();
    };
  });
const refreshesHeld = () => page.evaluate(() => (window as unknown as HoldWindow).__refreshesHeld ?? 0);
const releaseRefreshes = () => page.evaluate(() => (window as unknown as HoldWindow).__releaseRefreshes?.());

// The project's hub (the project open, no file), reached from its file as a user would; the
// target file is then the last one edited.
async function openProjectHub() {
  await page.reload();
  await waitForWelcome(page);
  await openFileFromLedger(page, target.name);
  await page.getByRole("button", { name: "返回项目文件列表" }).click();
  await page.getByRole("tab", { name: "所有" }).click();
  await fileRow(target.name).waitFor();
}

// Renames the other file in the library; the refresh of the open project that follows is held.
async function renameAppendixWithRefreshHeld() {
  const row = fileRow("附录");
  await row.hover();
  await row.getByRole("button", { name: /^重命名 附录/ }).click();
  await page.getByRole("textbox", { name: "文件名称" }).fill(`附录${++renames}.srt`);
  await holdRefreshes();
  await page.getByRole("textbox", { name: "文件名称" }).press("Enter");
  await expect.poll(refreshesHeld).toBeGreaterThan(0);
  await expect.poll(() => storedName(appendixId)).toBe(`附录${renames}.srt`);
}

beforeAll(async () => {
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-busy-clicks-"));
  kerno = await startKernoServe();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, async (p) => void (await turnTestHooksOn(p)));
  const targetPath = join(workDir, "长访谈.srt");
  const appendixPath = join(workDir, "附录.srt");
  await writeFile(targetPath, srtOf(["第一句", "第二句", "第三句"], 2));
  await writeFile(appendixPath, srtOf(["附言"], 2));
  const project = await invokeInPage<{ id: string; files: FileRow[] }>("create_project_from_text", { name: "忙时点击", srcPath: targetPath });
  projectId = project.id;
  target = project.files[0];
  const withAppendix = await invokeInPage<{ files: FileRow[] }>("import_text_to_project", { projectId, name: "附录.srt", srcPath: appendixPath });
  appendixId = withAppendix.files.find((f) => f.id !== target.id)!.id;
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

describe("a click while the open project is refreshed", () => {
  beforeEach(async () => {
    await openProjectHub();
    await renameAppendixWithRefreshHeld();
  });

  test("on a recent file's row opens the file in the editor", async () => {
    await pressAt(page.getByRole("tab", { name: "最近" }));
    await pressAt(recentFileButton(page, target.name));
    await releaseRefreshes();
    await expect.poll(() => editorLines().first().textContent()).toBe("第一句");
    expect(policyErrors).toEqual([]);
  });

  test("on a project's row opens the project's information", async () => {
    const projectRow = page.getByRole("list", { name: "项目列表" }).getByRole("listitem").filter({ hasText: "忙时点击" });
    await pointAt(projectRow);
    await pressAt(projectRow.getByRole("button", { name: "项目信息" }));
    await releaseRefreshes();
    await page.getByRole("dialog", { name: "项目信息" }).waitFor();
    expect(policyErrors).toEqual([]);
  });

  test("on 打开上次编辑 opens the last edited file", async () => {
    await pressAt(page.getByRole("button", { name: "活动与提醒" }));
    await pressAt(page.getByRole("link", { name: "打开上次编辑" }));
    await releaseRefreshes();
    await expect.poll(() => editorLines().first().textContent()).toBe("第一句");
    expect(policyErrors).toEqual([]);
  });

  test("on a file's rename button renames it", async () => {
    const row = fileRow(target.name);
    await pointAt(row);
    await pressAt(row.getByRole("button", { name: `重命名 ${target.name}` }));
    const box = page.getByRole("textbox", { name: "文件名称" });
    await box.fill("长访谈（改）.srt");
    await box.press("Enter");
    await releaseRefreshes();
    await expect.poll(() => storedName(target.id)).toBe("长访谈（改）.srt");
    await fileRow("长访谈（改）.srt").waitFor();
    target = { ...target, name: "长访谈（改）.srt" };
    expect(policyErrors).toEqual([]);
  });
});
