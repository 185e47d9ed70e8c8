// A transcription from the button to the saved segments, against a real `kerno --serve` that
// manages the real engine on 127.0.0.1:8741: a spoken English recording (espeak-ng, two of the
// engine's 30 s windows, the second held by the engine's scripted window hold until the page has
// been read) is imported into a new project, "自动转录" opens the start dialog, the run shows its
// progress card with preview rows in the emptied list, and then the recognised segments, saved to
// the file.
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { engineWindowHold, type EngineWindowHold } from "./engineWindowHold";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, waitForEngineReady, type KernoServe } from "./harness";
import { createEmptyProjectFromWelcome, invokeInPage, openWorkspacePage } from "./workspacePage";

const SENTENCE = "The quick brown fox jumps over the lazy dog. Hello world, this is a test of the speech engine.";
const ENGINE_WAIT = { timeout: 60_000, interval: 500 };

let kerno: KernoServe;
let hold: EngineWindowHold;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
let wavPath: string;
const policyErrors: string[] = [];

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-transcribe-"));
  wavPath = join(workDir, "speech.wav");
  // About 45 s of speech: two windows of the engine.
  await promisify(execFile)("espeak-ng", ["-s", "150", "-w", wavPath, Array(7).fill(SENTENCE).join(" ")]);
  hold = await engineWindowHold();
  kerno = await startKernoServe({ manageEngine: true, env: { KERNO_ASR_IDLE_STOP_SEC: "0", ...hold.env } });
  await waitForEngineReady(ENGINE_WAIT.timeout);
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, async (opened) => {
    await opened.route("**/ipc", async (route) => {
      const { cmd } = JSON.parse(route.request().postData() ?? "{}") as { cmd: string };
      if (cmd === "pick_audio_paths") await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: true, value: [wavPath] }) });
      else await route.continue();
    });
  });
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  await hold?.dispose();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

const lines = () => page.locator(".cm-content .cm-line");
const progressCard = () => page.getByTestId("transcribe-progress-card");
const lineTexts = async () => (await lines().allTextContents()).map((t) => t.trim()).filter((t) => t !== "");

describe("transcribing a spoken recording", () => {
  test("the imported recording opens in the editor with nothing transcribed yet", async () => {
    await createEmptyProjectFromWelcome(page, "转写测试");
    const actions = page.getByRole("toolbar", { name: "项目操作" });
    if (!(await actions.isVisible())) await page.getByRole("button", { name: "展开文件列表" }).first().click();
    await actions.getByRole("button", { name: "导入音频" }).click();
    await page.getByText("尚未有语段：请先点击「自动转录」。").waitFor({ timeout: 30_000 });
    expect(await lineTexts()).toEqual([]);
  });

  test("自动转录 shows preview rows while the engine works, then the recognised segments", async () => {
    const button = page.getByRole("button", { name: "自动转录" });
    await expect.poll(() => button.isEnabled(), ENGINE_WAIT).toBe(true);
    await button.click();
    const dialog = page.getByRole("dialog", { name: "自动转录" });
    await dialog.getByText("识别当前音频并写入语段").waitFor();
    await dialog.getByRole("button", { name: "开始转录" }).click();

    await progressCard().waitFor({ timeout: 30_000 });
    // The first window is done and the second held: the run shows its progress and preview rows.
    await hold.reach(1);
    let previewRows = 0;
    let sawWindows = false;
    await expect
      .poll(async () => {
        const card = (await progressCard().textContent().catch(() => "")) ?? "";
        if (/第 \d+\/2 段/.test(card)) sawWindows = true;
        if (await progressCard().isVisible()) previewRows = Math.max(previewRows, (await lineTexts()).length);
        return sawWindows && previewRows > 0;
      }, ENGINE_WAIT)
      .toBe(true);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "transcribe-preview.png") });
    await hold.release();
    await progressCard().waitFor({ state: "hidden", timeout: 120_000 });
    expect(previewRows).toBeGreaterThan(0);
    expect(sawWindows).toBe(true);

    await expect.poll(async () => (await lineTexts()).length, { timeout: 30_000 }).toBeGreaterThan(1);
    const shown = await lineTexts();
    expect(shown.join(" ").toLowerCase()).toMatch(/[a-z]{3,}/);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "transcribe-done.png") });

    const [summary] = await invokeInPage<Array<{ id: string }>>(page, "project_list");
    const detail = await invokeInPage<{ files: { id: string }[] }>(page, "project_load", { projectId: summary.id });
    const file = await invokeInPage<{ segments: { text: string }[] }>(page, "load_file", { fileId: detail.files[0].id });
    expect(file.segments.map((s) => s.text.trim())).toEqual(shown);
    expect(await page.getByRole("alert").filter({ hasText: "转写失败" }).count()).toBe(0);
    expect(policyErrors).toEqual([]);
  }, 300_000); // the engine wait, the card's wait, the run itself on a loaded machine, the last poll

  test("the run ticks the onboarding step and leaves a transcription item in the activity feed", async () => {
    await page.getByRole("button", { name: "活动与提醒" }).click();
    const inbox = page.getByRole("region", { name: "活动" });
    // espeak-ng English is mostly low-confidence to the engine, which the report then says.
    await inbox.getByText(/^转写(完成|结束，但多数语段置信度低)：用时 /).first().waitFor();
    expect(await inbox.getByRole("listitem").filter({ hasText: "自动转录" }).count()).toBe(0);
    await page.keyboard.press("Escape");
  });
});
