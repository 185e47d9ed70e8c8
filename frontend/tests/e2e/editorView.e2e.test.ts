// The editor view around the text against a real `kerno --serve`: a subtitle file of a project that
// also holds a recording shows the no-audio notice with the switch; an edit shows the unsaved dot
// until autosave; the history panel restores the version saved before the edit; a note is added from
// the row menu and edited from its gutter button; the filter menu narrows the list; a narrow window
// folds the workbench's tools into "编辑"; the transcript is drawn in the default CJK font; a long
// file's footer counts.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { SegmentDto } from "../../src/ipc/projectTypes";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { srtOf } from "./srtFixture";
import { toneWav } from "./wavFixture";
import { invokeInPage as invokeShared, openFileFromLedger, openWorkspacePage, waitForWelcome, turnTestHooksOn } from "./workspacePage";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
const policyErrors: string[] = [];
let subtitle: { id: string; name: string };
let recording: { id: string; name: string };

type Detail = { id: string; files: { id: string; name: string; file_type: string }[] };
const invokeInPage = <T>(cmd: string, args: Record<string, unknown> = {}) => invokeShared<T>(page, cmd, args);
const storedTexts = async (fileId: string) => (await invokeInPage<{ segments: SegmentDto[] }>("load_file", { fileId })).segments.map((s) => s.text);
const editorTexts = () => page.evaluate(() => window.__KERNO_TEST_EDITOR__?.segments().map((s) => s.text) ?? null);
const lines = () => page.locator(".cm-content .cm-line");
const footer = () => page.locator("footer.editor-status-footer");
const nav = () => page.getByRole("navigation", { name: "当前位置" });

const openFromLedger = (fileName: string) => openFileFromLedger(page, fileName);

beforeAll(async () => {
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-editor-view-"));
  kerno = await startKernoServe();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, async (p) => {
    await turnTestHooksOn(p);
  });
  const srtPath = join(workDir, "座谈.srt");
  await writeFile(srtPath, srtOf(["第一句原文", "第二句原文", "第三句原文"], 1.5));
  const project = await invokeInPage<Detail>("create_project_from_text", { name: "会议记录", srcPath: srtPath });
  subtitle = project.files[0];
  const wavPath = join(workDir, "录音.wav");
  await writeFile(wavPath, toneWav(3));
  const withAudio = await invokeInPage<Detail>("import_audio_to_project", { projectId: project.id, name: "录音.wav", srcPath: wavPath });
  recording = withAudio.files.find((f) => f.id !== subtitle.id)!;
  // A saved version of the imported text, for the history panel to restore.
  const segments = (await invokeInPage<{ segments: SegmentDto[] }>("load_file", { fileId: subtitle.id })).segments;
  await invokeInPage("file_save_segments", { fileId: subtitle.id, segments, countHits: false, explicitPairs: [], learnBaselineTexts: [] });
  await page.reload();
  await waitForWelcome(page);
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

describe("the editor view", () => {
  test("a subtitle file shows the no-audio notice, the breadcrumb, the workbench and the footer counts", async () => {
    await openFromLedger(subtitle.name);
    await page.getByText("当前文件不包含音频轨道，因此无法显示波形。").waitFor();
    expect(await page.getByRole("button", { name: "切换到可显示波形的文件" }).isEnabled()).toBe(true);
    expect(await nav().innerText()).toContain("会议记录");
    expect(await nav().locator(".editor-crumb-current").textContent()).toBe(subtitle.name);
    const bench = page.getByRole("toolbar", { name: "工作台" });
    expect(await bench.getByRole("button", { name: "自动转录" }).isEnabled()).toBe(true);
    expect(await bench.getByRole("button", { name: "语段列表筛选" }).textContent()).toContain("筛选");
    expect(await footer().innerText()).toContain("3 条语段 · 15 字");
    // Three lines still fill the pane down to the footer: the editor's size comes from the pane.
    const editorBox = (await page.locator(".cm-editor").boundingBox())!;
    const hostBox = (await page.locator(".transcript-editor-core-host").boundingBox())!;
    const footerBox = (await footer().boundingBox())!;
    expect(editorBox.height).toBeGreaterThan(400);
    expect(editorBox.height).toBeCloseTo(hostBox.height, 0);
    expect(editorBox.y + editorBox.height).toBeCloseTo(footerBox.y, 0);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "editor-view.png") });
  });

  test("an edit shows the unsaved dot until autosave; the history panel restores the version before it", async () => {
    await lines().nth(0).click();
    await page.keyboard.press("End");
    await page.keyboard.type("，已改");
    await nav().getByTitle("有未保存修改").waitFor();
    await footer().getByText("已自动保存").waitFor({ timeout: 10_000 });
    await expect.poll(() => nav().getByTitle("有未保存修改").count()).toBe(0);
    expect((await storedTexts(subtitle.id))[0]).toBe("第一句原文，已改");

    await footer().getByRole("button", { name: "编辑历史" }).click();
    const panel = page.getByRole("region", { name: "编辑历史" });
    await panel.getByText("语段 1：「第一句原文」→「第一句原文，已改」").first().waitFor();
    const restores = panel.getByRole("button", { name: "恢复此版本" });
    await expect.poll(() => restores.count()).toBe(2);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "editor-history.png") });
    await restores.last().click();
    const confirm = page.getByRole("alertdialog", { name: "恢复此版本" });
    await confirm.getByText("将把当前文件的语段正文恢复到所选保存点。未保存的草稿修改将丢失。").waitFor();
    await confirm.getByRole("button", { name: "确认恢复" }).click();
    await confirm.waitFor({ state: "detached" });
    await expect.poll(editorTexts).toEqual(["第一句原文", "第二句原文", "第三句原文"]);
    expect(await lines().nth(0).textContent()).toBe("第一句原文");
    expect(await storedTexts(subtitle.id)).toEqual(["第一句原文", "第二句原文", "第三句原文"]);
    await expect.poll(() => panel.getByRole("button", { name: "恢复此版本" }).count()).toBe(3);
    await panel.getByRole("button", { name: "关闭" }).click();
  });

  test("a note is added from the row menu, saved, and edited again from its gutter button and Ctrl+N", async () => {
    await lines().nth(1).click({ button: "right" });
    await page.getByRole("menuitem", { name: /添加备注…/ }).click();
    const dialog = page.getByRole("dialog", { name: "添加备注" });
    await dialog.getByText("语段 2 · 0:01 – 0:03").waitFor();
    await dialog.getByText("第二句原文").waitFor();
    await dialog.getByLabel("备注内容").fill("核对发言人");
    await dialog.getByRole("button", { name: "保存" }).click();
    await dialog.waitFor({ state: "detached" });
    await expect.poll(async () => (await invokeInPage<{ segments: SegmentDto[] }>("load_file", { fileId: subtitle.id })).segments[1].annotation).toBe("核对发言人");
    const note = page.locator('.cm-transcript-note[aria-label="查看并编辑备注"]');
    await note.first().click();
    const again = page.getByRole("dialog", { name: "编辑备注" });
    expect(await again.getByLabel("备注内容").inputValue()).toBe("核对发言人");
    await page.keyboard.press("Escape");
    await again.waitFor({ state: "detached" });
    await lines().nth(1).click();
    await page.keyboard.press("Control+n");
    await page.getByRole("dialog", { name: "编辑备注" }).getByRole("button", { name: "取消" }).click();
  });

  test("the filter menu narrows the list; a hidden selection gets the banner; no match says so; reset", async () => {
    await lines().nth(0).click();
    const trigger = page.getByRole("button", { name: "语段列表筛选" });
    await trigger.click();
    const options = page.getByRole("group", { name: "语段筛选选项" });
    await options.getByRole("radio", { name: "有备注" }).check();
    await expect.poll(() => lines().allTextContents()).toEqual(["第二句原文"]);
    const banner = page.getByRole("status").filter({ hasText: "所选语段不在当前筛选结果中" });
    await banner.getByRole("button", { name: "清除过滤并定位" }).click();
    await expect.poll(() => lines().count()).toBe(3);
    expect(await banner.count()).toBe(0);
    await trigger.click();
    await options.getByRole("radio", { name: "有备注" }).check();
    await options.getByRole("checkbox", { name: /原稿/ }).uncheck();
    await page.getByText("无匹配语段。").waitFor();
    expect(await trigger.textContent()).toContain("阶段 4/5");
    await options.getByRole("button", { name: "重置筛选" }).click();
    await expect.poll(() => lines().count()).toBe(3);
    expect((await trigger.textContent())?.trim()).toBe("筛选");
  });

  test("below 1,024 px the three editing tools fold into 编辑", async () => {
    const bench = page.getByRole("toolbar", { name: "工作台" });
    expect(await bench.getByRole("button", { name: "查找替换" }).count()).toBe(1);
    await page.setViewportSize({ width: 900, height: 800 });
    await bench.getByRole("button", { name: "编辑菜单" }).click();
    const menu = page.getByRole("menu", { name: "编辑菜单" });
    expect(await menu.getByRole("menuitem").allTextContents()).toEqual(["规则纠错", "智能改稿", "查找替换"]);
    expect(await bench.getByRole("button", { name: "自动转录" }).count()).toBe(1);
    await page.keyboard.press("Escape");
    await page.setViewportSize({ width: 1280, height: 800 });
    await bench.getByRole("button", { name: "查找替换" }).waitFor();
  });

  test("the transcript uses the default CJK font, and the row menu switches it to bold", async () => {
    const content = page.locator(".cm-editor");
    expect(await content.evaluate((el) => getComputedStyle(el).fontFamily)).toMatch(/^"Noto Sans CJK SC"/);
    await lines().nth(0).click({ button: "right" });
    await page.getByRole("menuitem", { name: /文本外观/ }).hover();
    await page.getByRole("menuitemcheckbox", { name: "加粗" }).click();
    await expect.poll(() => content.evaluate((el) => getComputedStyle(el).fontWeight)).toBe("700");
    expect(await page.evaluate(() => localStorage.getItem("kerno.editor.transcript.fontWeight"))).toBe("700");
  });

  test("the lines render in the chosen family, before and after a change in 文本外观", async () => {
    const lineFamily = () => lines().nth(0).evaluate((el) => getComputedStyle(el).fontFamily);
    const contentFamily = () => page.locator(".cm-content").evaluate((el) => getComputedStyle(el).fontFamily);
    expect(await lineFamily()).toMatch(/^"Noto Sans CJK SC", /);
    expect(await contentFamily()).toMatch(/^"Noto Sans CJK SC", /);
    await lines().nth(0).click({ button: "right" });
    await page.getByRole("menuitem", { name: /文本外观/ }).hover();
    await page.getByRole("menuitem", { name: /^字体/ }).hover();
    const other = page.getByRole("menuitemcheckbox", { checked: false }).filter({ hasNotText: /加粗|斜体|px$/ }).first();
    await other.click();
    await expect.poll(() => page.evaluate(() => localStorage.getItem("kerno.editor.transcript.fontFamily"))).not.toBe("Noto Sans CJK SC");
    const chosen = await page.evaluate(() => localStorage.getItem("kerno.editor.transcript.fontFamily"));
    await expect.poll(lineFamily).toMatch(new RegExp(`^"${chosen}", `));
    await page.screenshot({ path: join(ARTIFACTS_DIR, "editor-font-changed.png") });
  });

  test("the switch opens the project's recording, whose waveform replaces the notice", async () => {
    await page.getByRole("button", { name: "切换到可显示波形的文件" }).click();
    await expect.poll(() => page.evaluate(() => window.__KERNO_TEST_EDITOR__?.fileId() ?? null)).toBe(recording.id);
    await page.locator(".editor-waveform-pane").waitFor();
    expect(await page.getByText("当前文件不包含音频轨道，因此无法显示波形。").count()).toBe(0);
    expect(policyErrors).toEqual([]);
  });

  test("a long file's footer shows the whole list's segment count, then its text amount, never the first screen's", async () => {
    const srtPath = join(workDir, "长稿.srt");
    await writeFile(srtPath, srtOf(Array.from({ length: 1200 }, () => "甲乙丙丁戊"), 1));
    const long = (await invokeInPage<Detail>("create_project_from_text", { name: "长稿项目", srcPath: srtPath })).files[0];
    await page.reload();
    await waitForWelcome(page);
    // Every text the footer shows while the file opens.
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { __footerSeen: string[] }).__footerSeen = seen;
      const read = () => {
        const text = document.querySelector(".editor-status-footer-counts")?.textContent;
        if (text && seen[seen.length - 1] !== text) seen.push(text);
      };
      new MutationObserver(read).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await openFromLedger(long.name);
    await expect.poll(() => footer().locator(".editor-status-footer-counts").textContent()).toBe("1200 条语段 · 6,000 字");
    const seen = await page.evaluate(() => (window as unknown as { __footerSeen: string[] }).__footerSeen);
    expect(seen.at(-1)).toBe("1200 条语段 · 6,000 字");
    for (const text of seen) expect(["1200 条语段", "1200 条语段 · 6,000 字"]).toContain(text);
    expect(policyErrors).toEqual([]);
  });
});
