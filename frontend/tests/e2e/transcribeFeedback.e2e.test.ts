// What a journalist sees of transcriptions at 1280x800, under `kerno --serve` managing the real
// engine on 127.0.0.1:8741 (30 s windows, held by the engine's scripted window hold while a run is read): the
// stored language is 自动检测, the glossary holds one hot word, the project an English interview
// and a Mandarin clip (espeak-ng), both two windows long.
// - The glossary page and the start dialog say that the local engine takes no hot words, and the
//   start dialog which language 自动检测 stands for.
// - A batch over both recordings keeps the progress card (remaining time, hot-word line, stop
//   button) in view beside its dialog; its summary says what single runs say.
// - A single run of the Mandarin clip shows its card above the preview rows, not over them, and
//   ends with a report that most of the result is doubtful, not "转写完成", off the last row.
// - The English transcript is counted in words.
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { engineWindowHold, type EngineWindowHold } from "./engineWindowHold";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, waitForEngineReady, type KernoServe } from "./harness";
import { invokeInPage, openWorkspacePage, recentFileButton, waitForWelcome } from "./workspacePage";

const ENGLISH = "The quick brown fox jumps over the lazy dog. Hello world, this is a test of the speech engine.";
const MANDARIN = "你好，今天我们讨论明年的预算和三个新项目。会议在北京举行，大家都很认真。";
const ENGINE_WAIT = { timeout: 60_000, interval: 500 };
const RUN_WAIT = { timeout: 120_000, interval: 250 };
const HOTWORDS_LEFT_OUT = "本机 ASR 不支持热词：本次术语未参与识别，专名可能需要手改。";

let kerno: KernoServe;
let hold: EngineWindowHold;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
let requestLog: string;
let projectId: string;
const policyErrors: string[] = [];

type Box = { x: number; y: number; width: number; height: number };
const overlaps = (a: Box, b: Box) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

async function boxOf(locator: Locator): Promise<Box> {
  const box = await locator.boundingBox();
  if (!box) throw new Error("element not rendered");
  return box;
}

// The boxes of the transcript lines in view (the editor keeps off-screen lines out of the page).
async function visibleLineBoxes(): Promise<Box[]> {
  const viewport = page.viewportSize()!;
  const boxes: Box[] = [];
  for (const line of await page.locator(".cm-content .cm-line").all()) {
    const box = await line.boundingBox();
    if (box && box.height > 0 && box.y < viewport.height && box.y + box.height > 0) boxes.push(box);
  }
  return boxes;
}

async function expectClearOfLines(what: Locator, label: string) {
  const box = await boxOf(what);
  const lines = await visibleLineBoxes();
  expect(lines.length, `${label}: lines in view`).toBeGreaterThan(0);
  for (const line of lines) expect(overlaps(box, line), `${label} over a line at y=${line.y}`).toBe(false);
}

// The element a click at the centre of `locator` reaches is the locator itself (nothing covers it).
async function reachable(locator: Locator): Promise<boolean> {
  return locator.evaluate((element) => {
    const r = element.getBoundingClientRect();
    const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    return hit !== null && (hit === element || element.contains(hit));
  });
}

// The welcome page, from wherever the page is (the side bar folds away in the editor).
async function goHome() {
  const unfold = page.getByRole("button", { name: "展开侧栏" });
  if ((await unfold.count()) === 1) await unfold.click();
  const home = page.getByRole("navigation", { name: "主工作区" }).getByRole("button", { name: "主页" });
  await expect.poll(() => home.isEnabled(), { timeout: 30_000 }).toBe(true);
  await home.click();
  await waitForWelcome(page);
}

async function openRecent(name: string) {
  await goHome();
  await page.getByRole("tab", { name: "最近" }).click();
  await recentFileButton(page, name).click();
  await page.locator("[data-transcript-editor-core='1']").waitFor();
}

async function speak(path: string, args: string[]) {
  await promisify(execFile)("espeak-ng", [...args, "-w", path]);
}

const card = () => page.getByTestId("transcribe-progress-card");
const toastLayer = () => page.getByRole("region", { name: "通知" });
const fileIdNamed = async (name: string) =>
  (await invokeInPage<{ files: { id: string; name: string }[] }>(page, "project_load", { projectId })).files.find((f) => f.name.startsWith(name))!.id;

async function engineHotwords(): Promise<string[]> {
  const text = await readFile(requestLog, "utf8").catch(() => "");
  return text
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map((line) => (JSON.parse(line) as { hotwords: string }).hotwords);
}

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-feedback-"));
  requestLog = join(workDir, "engine-requests.jsonl");
  const english = join(workDir, "英文访谈.wav");
  const mandarin = join(workDir, "普通话片段.wav");
  // Both about 40 s: two windows of the engine, so preview rows and the card meet.
  await speak(english, ["-s", "150", Array(6).fill(ENGLISH).join(" ")]);
  await speak(mandarin, ["-v", "cmn", Array(4).fill(MANDARIN).join("")]);
  hold = await engineWindowHold();
  kerno = await startKernoServe({
    manageEngine: true,
    commandsFirst: [["set_local_asr_recognition_language_pref", { language: "auto", restartSidecar: false }]],
    env: { KERNO_ASR_IDLE_STOP_SEC: "0", KERNO_ASR_SCRIPT_REQUEST_LOG: requestLog, ...hold.env },
  });
  await waitForEngineReady(ENGINE_WAIT.timeout);
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors);
  const project = await invokeInPage<{ id: string }>(page, "project_create_from_audio", { name: "采访稿", srcPath: english });
  projectId = project.id;
  await invokeInPage(page, "import_audio_to_project", { projectId, name: "普通话片段", srcPath: mandarin });
  await invokeInPage(page, "glossary_add", { term: "预算", aliases: "", domain: "", note: "", hotwordEnabled: true });
  await page.reload();
  await waitForWelcome(page);
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  await hold?.dispose();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

describe("transcription feedback with the local engine", () => {
  test("the glossary page says the local engine takes no hot words instead of promising them", async () => {
    await page.getByRole("navigation", { name: "主工作区" }).getByRole("button", { name: "词表" }).click();
    const summary = page.getByRole("region", { name: "热词摘要" });
    await expect.poll(() => summary.locator(".glossary-summary-line").textContent(), ENGINE_WAIT).toBe(
      "下次转写走本机 ASR，本机 ASR 不使用热词：已纳入的 1 个热词只在在线 STT 转写时提交。",
    );
    expect(await summary.textContent()).not.toContain("将提交");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "feedback-glossary-summary.png") });
  });

  test("a batch keeps the progress card in view beside its dialog and sums up like single runs", async () => {
    await goHome();
    await page.getByRole("tab", { name: "所有" }).click();
    await page.getByRole("button", { name: "展开文件列表" }).first().click();
    const batch = page.getByRole("toolbar", { name: "项目操作" }).getByRole("button", { name: /^批量转写/ });
    await expect.poll(() => batch.isEnabled(), ENGINE_WAIT).toBe(true);
    // The queue starts only once the page has seen the engine ready.
    await expect.poll(() => page.getByText("ASR 就绪").count(), ENGINE_WAIT).toBeGreaterThan(0);
    await batch.click();

    const dialog = page.getByRole("dialog", { name: "批量转写" });
    await dialog.waitFor({ timeout: 60_000 }).catch(async (error: unknown) => {
      await page.screenshot({ path: join(ARTIFACTS_DIR, "feedback-batch-not-started.png") });
      throw error;
    });
    // Once a window is done the card shows the remaining time of the file (the next one held).
    await hold.reach(1);
    await expect.poll(async () => (await card().textContent().catch(() => "")) ?? "", RUN_WAIT).toMatch(/约剩余/);
    const cardBox = await boxOf(card());
    const dialogBox = await boxOf(page.locator("#batch-transcribe-queue-v1"));
    await page.screenshot({ path: join(ARTIFACTS_DIR, "feedback-batch.png") });
    expect(overlaps(cardBox, dialogBox)).toBe(false);
    expect(await card().textContent()).toContain("本机 ASR 不使用热词");
    expect(await reachable(card().getByRole("button", { name: "停止转写" }))).toBe(true);

    await hold.letAllGo();
    await dialog.getByText("完成 2 · 跳过 0 · 失败 0").waitFor({ timeout: 180_000 });
    await hold.holdAgain();
    const rows = await dialog.locator(".batch-queue-row").allTextContents();
    expect(rows.find((r) => r.includes("普通话片段"))).toContain("完成 · 多数语段置信度低，请核对");
    await dialog.locator(".compact-dialog-footer").getByRole("button", { name: "关闭" }).click();
    await page.getByRole("button", { name: "活动与提醒" }).click();
    const inbox = page.getByRole("region", { name: "活动" });
    await inbox.getByText(/^批量转写完成：2 成功，0 跳过，0 失败/).first().waitFor();
    const summary = (await inbox.getByText(/^批量转写完成：/).first().textContent()) ?? "";
    expect(summary).toContain(HOTWORDS_LEFT_OUT);
    // espeak-ng English is mostly low-confidence to this engine as well: at least the Mandarin file.
    expect(summary).toMatch(/ · [12] 个文件多数语段识别置信度低，已在列表中标出：请对照原声核对。$/);
    await page.keyboard.press("Escape");
    // The hot word did travel to the engine, which said it cannot use it.
    expect(await engineHotwords()).toEqual(["预算", "预算"]);
  }, 300_000);

  test("the start dialog names the language 自动检测 stands for and asks for no hot words", async () => {
    await openRecent("普通话片段");
    const button = page.getByRole("button", { name: "自动转录" });
    await expect.poll(() => button.isEnabled(), ENGINE_WAIT).toBe(true);
    await button.click();
    const dialog = page.getByRole("dialog", { name: "自动转录" });
    await dialog.getByText("识别语言：自动检测（本机只识别英语）；其他语言的录音请改用在线 STT。").waitFor();
    const vocabulary = dialog.getByRole("region", { name: "术语偏置" });
    expect(await vocabulary.locator("p").allTextContents()).toEqual(["本机 ASR 不使用热词：术语表的 1 个热词不会影响本机识别，只在在线 STT 转写时提交。"]);
    expect(await dialog.getByRole("button", { name: "前往词表…" }).count()).toBe(0);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "feedback-start-dialog.png") });
  });

  test("the Mandarin run shows its card above the preview rows and ends as a doubtful result", async () => {
    await page.getByRole("dialog", { name: "自动转录" }).getByRole("button", { name: "覆盖并开始转录" }).click();
    // Preview rows of the first window while the second is held.
    await hold.reach(1);
    await expect.poll(async () => (await card().count()) > 0 && (await visibleLineBoxes()).length > 0, RUN_WAIT).toBe(true);
    await expectClearOfLines(card(), "progress card");
    await card().getByText(/^已出语段多数置信度低（\d+\/\d+ 条）：请对照原声核对$/).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, "feedback-preview.png") });
    await hold.release();

    const report = toastLayer().getByText(/^转写结束，但多数语段置信度低：/);
    await report.waitFor({ timeout: 120_000 });
    expect(await report.textContent()).toContain("多数语段识别置信度低");
    expect(await toastLayer().getByText(/^转写完成/).count()).toBe(0);
    await expectClearOfLines(toastLayer().locator(".toast").first(), "finishing toast");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "feedback-finished.png") });
    const file = await invokeInPage<{ segments: { low_confidence: boolean }[] }>(page, "load_file", { fileId: await fileIdNamed("普通话片段") });
    expect(file.segments.filter((s) => s.low_confidence).length * 2).toBeGreaterThan(file.segments.length);
  }, 240_000);

  test("the English transcript is counted in words", async () => {
    await openRecent("英文访谈");
    const counts = page.locator(".editor-status-footer-counts");
    await expect.poll(() => counts.textContent(), ENGINE_WAIT).toMatch(/^\d+ 条语段 · [\d,]+ 词$/);
    expect(policyErrors).toEqual([]);
  });
});
