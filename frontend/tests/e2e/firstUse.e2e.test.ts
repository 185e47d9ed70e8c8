// What a first-time user meets on the road from import to delivery, against a real
// `kerno --serve` at 1280x800: the new-project name field, the editor with its sidebar, tooltips, Chinese times and a footer count that follows the edits, exports that say
// where the file went, and a second import that leaves the user in the hub.
import { mkdir, mkdtemp, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { SegmentDto } from "../../src/ipc/projectTypes";
import { countTranscriptBodyCharacters } from "../../src/services/editor/transcriptRowMetrics";
import { segmentFixture } from "../../src/test/fixtures";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { toneWav } from "./wavFixture";
import { editorToolbarMenuItem, invokeInPage as invokeShared, openFileFromLedger, openWorkspacePage, waitForWelcome, turnTestHooksOn } from "./workspacePage";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
let dialogAnswers: string;
let project: Detail;
const policyErrors: string[] = [];

type Detail = { id: string; name: string; files: { id: string; name: string }[] };
const invokeInPage = <T>(cmd: string, args: Record<string, unknown> = {}) => invokeShared<T>(page, cmd, args);
const answerDialogs = (answers: { save?: string; open?: string[] }) => writeFile(dialogAnswers, JSON.stringify(answers));
const fileExists = (path: string) => stat(path).then(() => true, () => false);
const toast = () => page.getByRole("region", { name: "通知" });
const footer = () => page.locator("footer.editor-status-footer");
const shot = (name: string) => page.screenshot({ path: join(ARTIFACTS_DIR, `first-use-${name}.png`) });

// Short one-line segments with distinct texts; the 3rd and 7th are frozen.
const FROZEN = new Set([2, 6]);
const TEXTS = Array.from({ length: 24 }, (_, i) => `第${i + 1}句，简短回答。`);
const segments: SegmentDto[] = TEXTS.map((text, idx) => segmentFixture(null, idx, idx + 0.9, { idx, text, kind: null, frozen: FROZEN.has(idx) }));

// The home button lives in the sidebar, which the editor may have folded.
async function homeButton() {
  const unfold = page.getByRole("button", { name: "展开侧栏" });
  if ((await unfold.count()) === 1) await unfold.click();
  return page.getByRole("navigation", { name: "主工作区" }).getByRole("button", { name: "主页" });
}

async function goHome() {
  const home = await homeButton();
  await expect.poll(() => home.isEnabled(), { timeout: 30_000 }).toBe(true);
  await home.click();
}

async function openRecording() {
  await goHome();
  await waitForWelcome(page);
  // The home button shows every project; the recording is under the recent files.
  await page.getByRole("tab", { name: "最近" }).click();
  await openFileFromLedger(page, "花园访谈录音");
}

const exportMenuItem = (item: string) => editorToolbarMenuItem(page, "导出", item);

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-first-use-"));
  dialogAnswers = join(workDir, "answers.json");
  await writeFile(dialogAnswers, "{}");
  await writeFile(join(workDir, "花园访谈录音.wav"), toneWav(30));
  await writeFile(join(workDir, "第二段录音.wav"), toneWav(4));
  kerno = await startKernoServe({
    env: { KERNO_TEST_DIALOG_ANSWERS: dialogAnswers, SDL_AUDIODRIVER: "disk", SDL_DISKAUDIOFILE: join(workDir, "capture.raw") },
  });
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, async (p) => {
    await turnTestHooksOn(p);
  });
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

test("typing in the new project's name field replaces the default name", async () => {
  await page.getByRole("button", { name: "新建项目" }).first().click();
  const create = page.getByRole("dialog", { name: "新建项目" });
  const name = create.getByLabel("项目名称");
  await expect.poll(() => name.evaluate((el) => el === document.activeElement)).toBe(true);
  await page.keyboard.type("Garden");
  expect(await name.inputValue()).toBe("Garden");
  await shot("new-project");
  await create.getByRole("button", { name: "取消" }).click();
  await expect.poll(() => create.count()).toBe(0);

  project = await invokeInPage<Detail>("project_create_from_audio", { name: "花园访谈", srcPath: join(workDir, "花园访谈录音.wav") });
  await invokeInPage("file_save_segments", { fileId: project.files[0].id, segments, countHits: false, explicitPairs: [], learnBaselineTexts: [] });
  await page.reload();
  await waitForWelcome(page);
});

describe("the editor at 1280x800", () => {
  test("the open sidebar never lies over the transcript's rows", async () => {
    await openRecording();
    const sidebar = page.locator(".workspace-shell-overlay-sidebar");
    const firstRow = page.locator(".cm-content .cm-line").first();
    await firstRow.waitFor();
    const sidebarBox = await sidebar.boundingBox();
    const sidebarOpen = (await page.getByRole("button", { name: "折叠侧栏" }).count()) === 1;
    const rowBox = await page.locator(".transcript-editor-pane, [data-transcript-editor-core='1']").first().boundingBox();
    await shot("editor-sidebar");
    if (sidebarOpen) expect(rowBox!.x).toBeGreaterThanOrEqual(sidebarBox!.x + sidebarBox!.width - 1);
    await page.getByRole("button", { name: sidebarOpen ? "折叠侧栏" : "展开侧栏" }).click();
    await expect.poll(() => page.getByRole("button", { name: sidebarOpen ? "展开侧栏" : "折叠侧栏" }).count()).toBe(1);
    await expect
      .poll(async () => {
        const s = await sidebar.boundingBox();
        const r = await page.locator("[data-transcript-editor-core='1']").boundingBox();
        const open = (await page.getByRole("button", { name: "折叠侧栏" }).count()) === 1;
        return !open || r!.x >= s!.x + s!.width - 1;
      })
      .toBe(true);
    await shot("editor-sidebar-toggled");
    const fold = page.getByRole("button", { name: "折叠侧栏" });
    if ((await fold.count()) === 1) await fold.click();
  });

  test("the export dialog says how many frozen segments it leaves out; every export names its file", async () => {
    const txt = join(workDir, "交付", "花园.txt");
    await mkdir(join(workDir, "交付"), { recursive: true });
    await answerDialogs({ save: txt });
    await exportMenuItem("导出 TXT");
    await toast().getByText(`已导出 TXT：${txt}（2 条冻结语段未导出）`).waitFor();
    expect(await fileExists(txt)).toBe(true);
    // No reveal action outside the window.
    expect(await toast().getByRole("button", { name: "在文件管理器中显示" }).count()).toBe(0);

    const srt = join(workDir, "交付", "花园.srt");
    await answerDialogs({ save: srt });
    await exportMenuItem("导出 SRT");
    await toast().getByText(`已导出 SRT：${srt}（2 条冻结语段未导出）`).waitFor();

    const docx = join(workDir, "交付", "花园.docx");
    await answerDialogs({ save: docx });
    await exportMenuItem("交付导出 Word…");
    const dialog = page.getByRole("dialog", { name: "交付导出 Word" });
    await dialog.getByText("2 条冻结语段不会导出").waitFor();
    await shot("export-dialog");
    await dialog.getByRole("button", { name: "导出 DOCX…" }).click();
    await toast().getByText(`已导出 Word：${docx}（2 条冻结语段未导出）`).waitFor({ timeout: 30_000 });
    await shot("export-toast");
  });

  test("a tooltip closes when its control's menu opens and when the view changes", async () => {
    const rate = page.getByRole("button", { name: /^播放速度/ });
    const tooltip = page.getByRole("tooltip");
    await rate.hover();
    await tooltip.getByText("播放速度 1×").waitFor();
    await shot("tooltip");
    await rate.click();
    await page.getByRole("listbox", { name: "播放速度（更慢）" }).getByRole("option", { name: "0.5×" }).waitFor();
    expect(await tooltip.count()).toBe(0);
    await shot("tooltip-menu-open");
    await page.keyboard.press("Escape");

    const home = await homeButton();
    await home.hover();
    await tooltip.getByText("项目与文件").waitFor();
    await home.click();
    await waitForWelcome(page);
    expect(await tooltip.count()).toBe(0);
    await openRecording();
  });

  test("history times are Chinese and the footer count follows every edit", async () => {
    const stored = async () =>
      (await invokeInPage<{ segments: SegmentDto[] }>("load_file", { fileId: project.files[0].id })).segments.reduce((n, s) => n + countTranscriptBodyCharacters(s.text), 0);
    const shown = async () => Number(/· ([\d,]+) 字/.exec(await footer().innerText())?.[1].replace(/,/g, ""));
    expect(await shown()).toBe(await stored());
    await page.locator(".cm-content .cm-line").nth(0).click();
    await page.keyboard.press("End");
    await page.keyboard.type("补充两句说明");
    const typed = segments.reduce((n, s) => n + countTranscriptBodyCharacters(s.text), 0) + 6;
    // The count follows the typing before any save.
    await expect.poll(shown, { timeout: 10_000 }).toBe(typed);
    await expect.poll(stored, { timeout: 30_000 }).toBe(typed);
    expect(await shown()).toBe(typed);

    await footer().getByRole("button", { name: "编辑历史" }).click();
    const panel = page.getByRole("region", { name: "编辑历史" });
    const time = panel.locator(".edit-history-row-time").first();
    await time.waitFor();
    expect(await time.textContent()).toMatch(/^\d{4}年\d{1,2}月\d{1,2}日 \d{2}:\d{2}:\d{2}$/);
    await shot("history");
    await panel.getByRole("button", { name: "关闭" }).click();
  });
});

test("importing a second recording keeps the user in the hub with the new file selected", async () => {
  await goHome();
  const actions = page.getByRole("toolbar", { name: "项目操作" });
  if (!(await actions.isVisible())) await page.getByRole("button", { name: "展开文件列表" }).first().click();
  await answerDialogs({ open: [join(workDir, "第二段录音.wav")] });
  await actions.getByRole("button", { name: "导入音频" }).click();
  const row = page.getByRole("list", { name: "项目文件" }).getByRole("listitem").filter({ hasText: "第二段录音" });
  await row.waitFor({ timeout: 30_000 });
  await expect.poll(() => row.getAttribute("aria-current")).toBe("true");
  expect(await page.locator("[data-transcript-editor-core='1']").count()).toBe(0);
  await shot("second-import");
  expect(policyErrors).toEqual([]);
});
