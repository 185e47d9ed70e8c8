// The transcription controller against the engine's scripted mode under `kerno --serve`: three
// known segments over two windows, each held by the engine's scripted window hold until the test
// lets it go. A stop during the run puts the previous text back; a full run polls the job status at
// least 800 ms apart, shows the progress, and ends with the three segments saved; an engine without the asynchronous route (answering 404) makes
// the run fall back to the synchronous request with its warning.
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { engineWindowHold } from "./engineWindowHold";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, waitForEngineReady, type KernoServe } from "./harness";
import { toneWav } from "./wavFixture";
import { invokeInPage, openWorkspacePage, recentFileButton } from "./workspacePage";

const SCRIPTED = ["第一段脚本语段", "第二段脚本语段", "第三段脚本语段"];
const ENGINE_WAIT = { timeout: 60_000, interval: 500 };

let workDir: string;
let wavPath: string;
let browser: Awaited<ReturnType<typeof launchChromium>>;

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-scripted-"));
  wavPath = join(workDir, "采访.wav");
  await writeFile(wavPath, toneWav(36));
  browser = await launchChromium();
}, 60_000);

afterAll(async () => {
  await browser?.close();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

type Session = { kerno: KernoServe; page: Page; statusTimes: number[]; fileId: string };

// A served workspace on a fresh data root with one recording whose file holds `text`, opened.
async function openSession(env: Record<string, string>, text: string): Promise<Session> {
  const kerno = await startKernoServe({ manageEngine: true, env: { KERNO_ASR_IDLE_STOP_SEC: "0", KERNO_ASR_SCRIPT_SEGMENTS: "1", ...env } });
  try {
    return await openSessionOn(kerno, text);
  } catch (error) {
    await kerno.stop();  // the caller's clean-up never sees a session that failed to open
    throw error;
  }
}

async function openSessionOn(kerno: KernoServe, text: string): Promise<Session> {
  await waitForEngineReady(ENGINE_WAIT.timeout);
  const statusTimes: number[] = [];
  const page = await openWorkspacePage(browser.context, kerno.url, [], async (opened) => {
    await opened.route("**/ipc", async (route) => {
      const { cmd, args } = JSON.parse(route.request().postData() ?? "{}") as { cmd: string; args: { path?: string } };
      if (cmd === "asr_loopback_request" && args.path?.startsWith("/v1/transcribe/status")) statusTimes.push(Date.now());
      await route.continue();
    });
  });
  const project = await invokeInPage<{ files: { id: string }[] }>(page, "project_create_from_audio", { name: "脚本转写", srcPath: wavPath });
  const fileId = project.files[0].id;
  const segment = { uid: null, idx: 0, start_sec: 0, end_sec: 2, text, confidence: null, low_confidence: false, detail: null, kind: null, text_stage: "manual_transcribe", frozen: false };
  await invokeInPage(page, "file_save_segments", { fileId, segments: [segment], countHits: false, explicitPairs: [], learnBaselineTexts: [] });
  await page.reload();
  await recentFileButton(page).click();
  await page.locator("[data-transcript-editor-core='1']").waitFor();
  return { kerno, page, statusTimes, fileId };
}

const lineTexts = async (page: Page) => (await page.locator(".cm-content .cm-line").allTextContents()).map((t) => t.trim()).filter((t) => t !== "");

async function startRun(page: Page) {
  const button = page.getByRole("button", { name: "自动转录" });
  await expect.poll(() => button.isEnabled(), ENGINE_WAIT).toBe(true);
  await button.click();
  const dialog = page.getByRole("dialog", { name: "自动转录" });
  await dialog.getByText("覆盖 1 条语段并重新转写").waitFor();
  await dialog.getByRole("button", { name: "覆盖并开始转录" }).click();
}

describe("against the scripted engine", () => {
  test("a stop restores the text; a full run polls 800 ms apart and saves the three segments", async () => {
    const hold = await engineWindowHold();
    const s = await openSession(hold.env, "旧的一句");
    try {
      await startRun(s.page);
      const card = s.page.getByTestId("transcribe-progress-card");
      await card.waitFor();
      // The stop lands while the engine holds the first window.
      await hold.reach(0);
      await s.page.getByRole("button", { name: "停止转写" }).click();
      await s.page.getByText("已停止转写，语段已恢复。").waitFor({ timeout: 20_000 });
      await expect.poll(() => card.count()).toBe(0);
      expect(await lineTexts(s.page)).toEqual(["旧的一句"]);
      await hold.release();

      s.statusTimes.length = 0;
      await startRun(s.page);
      await hold.reach(1);
      await card.getByText("第 1/2 段").waitFor({ timeout: 20_000 });
      await s.page.screenshot({ path: join(ARTIFACTS_DIR, "transcribe-scripted-running.png") });
      // Enough polls of the held run to measure their spacing.
      await expect.poll(() => s.statusTimes.length, { timeout: 30_000 }).toBeGreaterThan(3);
      await hold.release();
      await expect.poll(() => lineTexts(s.page), { timeout: 30_000 }).toEqual(SCRIPTED);
      await expect.poll(() => card.count()).toBe(0);
      const gaps = s.statusTimes.slice(1).map((t, i) => t - s.statusTimes[i]);
      expect(gaps.length).toBeGreaterThan(2);
      expect(Math.min(...gaps)).toBeGreaterThanOrEqual(790);
      const file = await invokeInPage<{ segments: { text: string }[] }>(s.page, "load_file", { fileId: s.fileId });
      expect(file.segments.map((x) => x.text)).toEqual(SCRIPTED);
    } finally {
      await s.kerno.stop();
      await hold.dispose();
    }
  }, 180_000);

  test("an engine without the asynchronous route falls back to the whole request with its warning", async () => {
    const s = await openSession({ KERNO_ASR_SCRIPT_OLD_ENGINE: "1" }, "旧的一句");
    try {
      await startRun(s.page);
      await expect.poll(() => lineTexts(s.page), { timeout: 30_000 }).toEqual(SCRIPTED);
      await s.page.getByRole("button", { name: "活动与提醒" }).click();
      await s.page.getByRole("region", { name: "活动" }).getByText(/回退为整段拉取/).waitFor();
      expect(s.statusTimes).toEqual([]);
    } finally {
      await s.kerno.stop();
    }
  }, 180_000);
});
