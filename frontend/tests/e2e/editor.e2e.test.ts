// The transcript editor against a real `kerno --serve`: a file opened from the ledger shows one line
// per segment with its gutters, real typing reaches the backend through autosave, the guards hold in
// the browser, and a content hit of the welcome search opens its file with the segment selected and
// in view. The autosave state is read through the handle the page installs when the harness sets
// window.__KERNO_TEST_HOOKS__.
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { SegmentDto, TextStage } from "../../src/ipc/projectTypes";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { srtOf } from "./srtFixture";
import { invokeInPage as invokeShared, openFileFromLedger, openWorkspacePage, waitForWelcome, turnTestHooksOn } from "./workspacePage";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
const policyErrors: string[] = [];
const saveRequests: { countHits: boolean }[] = [];

const invokeInPage = <T>(cmd: string, args: Record<string, unknown> = {}) => invokeShared<T>(page, cmd, args);
const storedSegments = async (fileId: string) => (await invokeInPage<{ segments: SegmentDto[] }>("load_file", { fileId })).segments;
const saveSegments = (fileId: string, segments: SegmentDto[]) =>
  invokeInPage("file_save_segments", { fileId, segments, countHits: false, explicitPairs: [], learnBaselineTexts: [] });

const editor = {
  fileId: () => page.evaluate(() => window.__KERNO_TEST_EDITOR__?.fileId() ?? null),
  texts: () => page.evaluate(() => window.__KERNO_TEST_EDITOR__?.segments().map((s) => s.text) ?? null),
  status: () => page.evaluate(() => window.__KERNO_TEST_EDITOR__?.autoSaveStatus() ?? null),
};
const lines = () => page.locator(".cm-content .cm-line");
const lineTexts = () => lines().allTextContents();

type Detail = { id: string; files: { id: string; name: string }[] };

async function importSrt(name: string, projectName: string, texts: string[], spanSec: number) {
  const path = join(workDir, name);
  await writeFile(path, srtOf(texts, spanSec));
  const project = await invokeInPage<Detail>("create_project_from_text", { name: projectName, srcPath: path });
  return project.files[0];
}

const openFromLedger = (fileName: string) => openFileFromLedger(page, fileName);

let plain: { id: string; name: string };
let staged: { id: string; name: string };
let long: { id: string; name: string };
let veryLong: { id: string; name: string };
const VERY_LONG = 400;
let structure: { id: string; name: string };
const STAGES: TextStage[] = ["auto_transcribe", "ai_revised", "manual_transcribe", "first_proof", "finalized"];

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-editor-"));
  kerno = await startKernoServe();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, async (p) => {
    await turnTestHooksOn(p);
    p.on("request", (request) => {
      const body = request.url().endsWith("/ipc") ? request.postData() : null;
      if (body && (JSON.parse(body) as { cmd?: string }).cmd === "file_save_segments") saveRequests.push(JSON.parse(body).args);
    });
  });
  long = await importSrt("长访谈.srt", "长稿", Array.from({ length: 60 }, (_, i) => (i === 47 ? "我们在村口的老槐树下见面" : `长稿第${i + 1}句`)), 2);
  veryLong = await importSrt("四百句.srt", "四百句", Array.from({ length: VERY_LONG }, (_, i) => (i === 300 ? "远处一行提到了石拱桥" : `四百句第${i + 1}句`)), 2);
  staged = await importSrt("分阶段.srt", "阶段", Array.from({ length: 6 }, (_, i) => `阶段第${i + 1}句`), 1.5);
  const stagedSegments = (await storedSegments(staged.id)).map((s, i) => ({
    ...s,
    text_stage: STAGES[i % STAGES.length],
    ...(i === 4 ? { finalize_via: "mark_only" as const } : {}),
    ...(i === 1 ? { annotation: "核对人名" } : {}),
    frozen: i === 2,
  }));
  await saveSegments(staged.id, stagedSegments);
  plain = await importSrt("采访.srt", "编辑测试", ["第一句话", "第二句话"], 1.5);
  structure = await importSrt("结构.srt", "结构", ["结构第一句", "结构第二句", "结构第三句"], 2);
  saveRequests.length = 0;
  await page.reload();
  await waitForWelcome(page);
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

describe("editing a transcript", () => {
  test("opening the file from the ledger shows one editor line per segment", async () => {
    await openFromLedger(plain.name);
    await expect.poll(editor.fileId).toBe(plain.id);
    expect(await lineTexts()).toEqual(["第一句话", "第二句话"]);
    expect(await page.locator(".cm-transcript-meta:visible").allTextContents()).toEqual(["1.00:00:00", "2.00:00:01"]);
    await expect.poll(editor.status).toBe("saved");
  });

  test("typed text is saved once, quietly, after the pause, and survives a reload", async () => {
    await lines().nth(0).click();
    await page.keyboard.press("End");
    await page.keyboard.type("，已改");
    await expect.poll(editor.texts).toEqual(["第一句话，已改", "第二句话"]);
    await expect.poll(editor.status).toBe("pending");
    expect((await storedSegments(plain.id))[0].text).toBe("第一句话");
    await expect.poll(editor.status, { timeout: 10_000 }).toBe("saved");
    expect(saveRequests.map((args) => args.countHits)).toEqual([true]);
    expect(await page.getByText("保存成功", { exact: true }).count()).toBe(0);

    await page.reload();
    await waitForWelcome(page);
    const stored = await storedSegments(plain.id);
    expect(stored.map((s) => [s.text, s.text_stage])).toEqual([
      ["第一句话，已改", "manual_transcribe"],
      ["第二句话", "auto_transcribe"],
    ]);
  });

  test("Enter, Backspace at a line start and typing into a frozen row change nothing", async () => {
    await openFromLedger(staged.name);
    const before = await lineTexts();
    expect(before).toHaveLength(6);
    await lines().nth(0).click();
    await page.keyboard.press("End");
    // Plain Enter marks first proof; a line break the editor refuses.
    await page.keyboard.press("Shift+Enter");
    await lines().nth(1).click();
    await lines().nth(1).click();
    await page.keyboard.press("Home");
    await page.keyboard.press("Backspace");
    await lines().nth(2).click();
    await page.keyboard.type("冻");
    await page.waitForTimeout(200);
    expect(await lineTexts()).toEqual(before);
    expect(await editor.texts()).toEqual(before);
  });

  test("rows show the gutters, stage marks, the note button and the frozen hatch", async () => {
    await page.mouse.move(5, 5);
    const stageLabels = await page.locator(".cm-transcript-stage-label:visible").allTextContents();
    expect(stageLabels).toEqual(["原稿", "AI改", "手改", "一校", "定稿", "原稿"]);
    expect(await page.locator(".cm-transcript-meta:visible").nth(5).textContent()).toBe("6.00:00:07");
    // The gutters are hidden from assistive technology, so the note button is found by its label.
    const notes = page.locator('.cm-transcript-note[aria-label="查看并编辑备注"]');
    expect(await notes.count()).toBe(1);
    expect(await notes.getAttribute("data-segment-idx")).toBe("1");
    const frozen = page.locator(".cm-line.cm-transcript-row-frozen");
    expect(await frozen.count()).toBe(1);
    expect(await frozen.textContent()).toBe("阶段第3句");
    expect(await frozen.evaluate((el) => getComputedStyle(el, "::after").backgroundImage)).toContain("repeating-linear-gradient");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "editor-rows.png") });
    expect(policyErrors).toEqual([]);
  });

  test("Shift-click selects a range; ArrowDown moves the primary row", async () => {
    await lines().nth(0).click();
    await lines().nth(3).click({ modifiers: ["Shift"] });
    expect(await page.locator(".cm-line.cm-transcript-row-in").allTextContents()).toEqual(["阶段第1句", "阶段第2句"]);
    expect(await page.locator(".cm-line.cm-transcript-row-frozen-in").textContent()).toBe("阶段第3句");
    expect(await page.locator(".cm-line.cm-transcript-row-primary").textContent()).toBe("阶段第4句");
    await lines().nth(4).click();
    await page.keyboard.press("ArrowDown");
    expect(await page.locator(".cm-line.cm-transcript-row-primary").textContent()).toBe("阶段第6句");
  });

  test("a text drag out of the primary line stays inside it", async () => {
    const box = (await page.locator(".cm-line.cm-transcript-row-primary").boundingBox())!;
    const target = (await lines().nth(3).boundingBox())!;
    await page.mouse.move(box.x + box.width - 10, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(target.x + 60, target.y + target.height / 2, { steps: 8 });
    await page.mouse.up();
    const selected = await page.evaluate(() => document.getSelection()?.toString() ?? "");
    expect(selected.length).toBeGreaterThan(0);
    expect("阶段第6句").toContain(selected);
  });

  test("a content hit of the welcome search opens its file with the segment selected and in view", async () => {
    await page.reload();
    await waitForWelcome(page);
    const input = page.getByRole("searchbox", { name: "搜索文件与转写内容" });
    await input.fill("槐树");
    const hit = page.getByRole("region", { name: "搜索结果" }).getByRole("option").filter({ has: page.locator("mark") });
    await hit.first().click();
    const primary = page.locator(".cm-line.cm-transcript-row-primary");
    await expect.poll(() => primary.textContent()).toBe("我们在村口的老槐树下见面");
    await expect.poll(editor.fileId).toBe(long.id);
    const scroller = await page.locator(".cm-scroller").boundingBox();
    await expect
      .poll(async () => {
        const box = await primary.boundingBox();
        return box !== null && scroller !== null && box.y >= scroller.y && box.y + box.height <= scroller.y + scroller.height;
      })
      .toBe(true);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "editor-search-hit.png") });
  });

  test("a long file shows its own first rows at once, then every row, and a row far down is edited and saved", async () => {
    await page.reload();
    await waitForWelcome(page);
    // The text of the first editor line the page ever shows after the click.
    await page.evaluate(() => {
      const w = window as unknown as { __firstLineSeen: string | null };
      w.__firstLineSeen = null;
      const observer = new MutationObserver(() => {
        const line = document.querySelector(".cm-content .cm-line");
        if (!line) return;
        w.__firstLineSeen = line.textContent;
        observer.disconnect();
      });
      observer.observe(document.body, { childList: true, subtree: true });
    });
    await openFromLedger(veryLong.name);
    expect(await page.evaluate(() => (window as unknown as { __firstLineSeen: string | null }).__firstLineSeen)).toBe("四百句第1句");
    await expect.poll(editor.fileId).toBe(veryLong.id);
    await expect.poll(editor.status).toBe("saved");

    await page.locator(".cm-scroller").evaluate((el) => void (el.scrollTop = el.scrollHeight));
    const last = lines().filter({ hasText: `四百句第${VERY_LONG}句` });
    await last.waitFor();
    await last.click();
    await page.keyboard.press("End");
    await page.keyboard.type("，末行已改");
    await expect.poll(editor.status).toBe("pending");
    await expect.poll(editor.status, { timeout: 10_000 }).toBe("saved");
    const stored = await storedSegments(veryLong.id);
    expect(stored).toHaveLength(VERY_LONG);
    expect(stored[VERY_LONG - 1].text).toBe(`四百句第${VERY_LONG}句，末行已改`);
    expect(stored[0].text).toBe("四百句第1句");

    // A content hit far down opens the file on that row.
    await page.reload();
    await waitForWelcome(page);
    await page.getByRole("searchbox", { name: "搜索文件与转写内容" }).fill("石拱桥");
    await page.getByRole("region", { name: "搜索结果" }).getByRole("option").filter({ has: page.locator("mark") }).first().click();
    await expect.poll(() => page.locator(".cm-line.cm-transcript-row-primary").textContent()).toBe("远处一行提到了石拱桥");
    await expect.poll(editor.status).toBe("saved");
  });

  test("merging by keyboard and from the row menu, undoing both, leaves the saved file as it was", async () => {
    const original = await storedSegments(structure.id);
    await page.reload();
    await waitForWelcome(page);
    await openFromLedger(structure.name);
    await expect.poll(editor.fileId).toBe(structure.id);
    expect(await page.locator(".editor-status-footer-counts").textContent()).toBe("3 条语段 · 15 字");
    await lines().nth(0).click();
    await page.keyboard.press("Control+j");
    await expect.poll(lineTexts).toEqual(["结构第一句结构第二句", "结构第三句"]);
    await expect.poll(editor.texts).toEqual(["结构第一句结构第二句", "结构第三句"]);
    await page.keyboard.press("Control+z");
    await expect.poll(lineTexts).toEqual(["结构第一句", "结构第二句", "结构第三句"]);

    await lines().nth(1).click({ button: "right" });
    const menu = page.getByRole("menu");
    await expect.poll(() => menu.getByRole("menuitem").allTextContents()).toEqual([
      "冻结语段Shift+Ctrl+F",
      "添加备注…Ctrl+N",
      "标记一校Enter",
      "标记定稿Ctrl+Enter",
      "与上一条合并Ctrl+K",
      "与下一条合并Ctrl+J",
      "删除Ctrl+Backspace",
      "文本外观▸",
    ]);
    await menu.getByRole("menuitem", { name: /与下一条合并/ }).click();
    await expect.poll(editor.texts).toEqual(["结构第一句", "结构第二句结构第三句"]);
    expect(await page.locator(".cm-transcript-meta:visible").allTextContents()).toEqual(["1.00:00:00", "2.00:00:02"]);
    await page.keyboard.press("Control+z");
    await expect.poll(editor.texts).toEqual(["结构第一句", "结构第二句", "结构第三句"]);

    await page.keyboard.press("Control+s");
    await expect.poll(editor.status, { timeout: 10_000 }).toBe("saved");
    const saved = await storedSegments(structure.id);
    const shape = (l: SegmentDto[]) => l.map((s) => [s.uid, s.idx, s.start_sec, s.end_sec, s.text, s.text_stage]);
    expect(shape(saved)).toEqual(shape(original));
  });

  test("a delete asks first for a row with text; a frozen neighbour refuses the merge", async () => {
    await lines().nth(2).click();
    await page.keyboard.press("Control+Backspace");
    const dialog = page.getByRole("alertdialog", { name: "删除语段" });
    await dialog.getByText("该语段已有正文，确定删除？").waitFor();
    await dialog.getByRole("button", { name: "取消" }).click();
    expect(await lineTexts()).toHaveLength(3);
    await page.reload();
    await waitForWelcome(page);
    await openFromLedger(staged.name);
    await lines().nth(1).click();
    await page.keyboard.press("Control+j");
    await page.getByRole("alert").filter({ hasText: "请先解冻语段后再合并、拆分或删除" }).waitFor();
    expect(await lineTexts()).toHaveLength(6);
  });

  test("the hovered row's bottom strip drags the font size; play controls wait for the audio", async () => {
    const row = lines().nth(0);
    await row.hover();
    const strip = page.getByRole("separator", { name: "上下拖动调节语段高度（字号联动）" });
    const box = (await strip.boundingBox())!;
    const before = (await row.boundingBox())!.height;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 8, { steps: 2 });
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 160, { steps: 4 });
    await page.mouse.up();
    await expect.poll(() => page.evaluate(() => localStorage.getItem("kerno.p1.transcriptFontPx"))).toBe("33");
    await expect.poll(async () => (await row.boundingBox())!.height).toBeGreaterThan(before);
    const play = page.locator(".cm-transcript-play").first();
    expect(await play.isDisabled()).toBe(true);
    expect(await play.getAttribute("title")).toBe("播本语段（音频尚未就绪）");
    await page.evaluate(() => localStorage.setItem("kerno.p1.transcriptFontPx", "13"));
  });
});
