// The recognition language against what the local engine serves, under `kerno --serve` managing
// the real engine on 127.0.0.1:8741, on a data folder whose stored language is 中文 (the default
// of earlier versions). The settings offer the engine's languages and mark the stored one it
// cannot serve, whose status is then not ready; a run of a Mandarin recording is refused before
// any upload, naming the language and the online service; once 英语 is chosen and applied the
// same recording reaches the engine. The start dialog names the unsupported language before a run.
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, waitForEngineReady, type KernoServe } from "./harness";
import { createProjectFromRecording, invokeInPage, openEmptyFileFromLedger, openWorkspacePage } from "./workspacePage";

const ENGINE_WAIT = { timeout: 60_000, interval: 500 };
const REFUSAL =
  "本机 ASR 只能识别英语，无法识别所选的中文录音。请在「环境 → 在线 STT」配置在线服务转写这段录音，或在「环境 → 本机 ASR」改选识别语言。";
// The same on the 本机 ASR page, which points at its own language choice.
const REFUSAL_ON_PAGE = "本机 ASR 只能识别英语，无法识别所选的中文录音。请在「环境 → 在线 STT」配置在线服务转写这段录音，或在下方「识别语言」改选。";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
let requestLog: string;
let fileId: string;
const policyErrors: string[] = [];


// The transcription requests the engine received, one JSON line each.
async function engineUploads(): Promise<{ route: string }[]> {
  const text = await readFile(requestLog, "utf8").catch(() => "");
  return text
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map((line) => JSON.parse(line) as { route: string });
}

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-language-"));
  requestLog = join(workDir, "engine-requests.jsonl");
  const wavPath = join(workDir, "普通话录音.wav");
  await promisify(execFile)("espeak-ng", ["-v", "cmn", "-w", wavPath, "你好，今天我们讨论明年的预算和三个新项目。"]);
  kerno = await startKernoServe({
    manageEngine: true,
    commandsFirst: [["set_local_asr_recognition_language_pref", { language: "zh", restartSidecar: false }]],
    env: { KERNO_ASR_IDLE_STOP_SEC: "0", KERNO_ASR_SCRIPT_REQUEST_LOG: requestLog },
  });
  await waitForEngineReady();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors);
  fileId = await createProjectFromRecording(page, "语言测试", wavPath);
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

const settings = () => page.getByRole("dialog", { name: "设置" });
const status = () => settings().getByRole("region", { name: "本机 ASR 状态" });
const languageSelect = () => settings().getByRole("combobox", { name: "识别语言" });
const offeredLanguages = () => languageSelect().locator("option").allTextContents();

async function openLocalAsrSettings() {
  // The sidebar's button on the welcome page, the toolbar's in the editor.
  await page.getByRole("button", { name: /^设置( \(Ctrl\+,\))?$/ }).first().click();
  await settings().getByRole("navigation", { name: "设置导航" }).getByRole("button", { name: /本机 ASR/ }).click();
}

// Opens the start dialog, hands it to `check`, and starts the run.
async function startRun(check: (dialog: Locator) => Promise<void> = async () => undefined) {
  const button = page.getByRole("button", { name: "自动转录" });
  await expect.poll(() => button.isEnabled(), ENGINE_WAIT).toBe(true);
  await button.click();
  const dialog = page.getByRole("dialog", { name: "自动转录" });
  await check(dialog);
  await dialog.getByRole("button", { name: "开始转录" }).click();
}

describe("recognition languages of the local engine", () => {
  test("the settings offer the languages the engine serves and mark the stored 中文 as one it cannot", async () => {
    await openLocalAsrSettings();
    await expect.poll(offeredLanguages, ENGINE_WAIT).toEqual(["中文（本机 ASR 不支持）", "自动检测（本机只识别英语）", "英语"]);
    expect(await languageSelect().locator("option:checked").textContent()).toBe("中文（本机 ASR 不支持）");
    // The engine answers and has its model, but a run in that language cannot succeed.
    await expect.poll(() => status().getByRole("heading").textContent(), ENGINE_WAIT).toBe("本机 ASR · 已连接");
    expect(await status().textContent()).toContain(REFUSAL_ON_PAGE);
    expect((await status().getByRole("listitem").allTextContents()).filter((row) => row.startsWith("转写"))).toEqual([expect.stringMatching(/^转写不支持所选语言/)]);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "local-engine-language-offered.png") });
    await settings().getByRole("button", { name: "关闭", exact: true }).click();
  });

  test("a run in 中文 is refused before any upload, naming the language and the online service", async () => {
    await openEmptyFileFromLedger(page, "普通话录音");
    // The start dialog already says so.
    await startRun((dialog) => dialog.getByText(`识别语言：中文（本机 ASR 不支持）。${REFUSAL}`).waitFor());
    await page.getByText(REFUSAL).first().waitFor({ timeout: 30_000 });
    await page.screenshot({ path: join(ARTIFACTS_DIR, "local-engine-language-refused.png") });
    expect(await engineUploads()).toEqual([]);
    const file = await invokeInPage<{ segments: unknown[] }>(page, "load_file", { fileId });
    expect(file.segments).toEqual([]);
  });

  test("once 英语 is chosen and applied, the settings offer only what the engine serves and the recording reaches it", async () => {
    await openLocalAsrSettings();
    await languageSelect().selectOption({ label: "英语" });
    await expect.poll(offeredLanguages).toEqual(["自动检测（本机只识别英语）", "英语"]);
    await settings().getByRole("button", { name: "应用并重启侧车" }).click();
    await page.getByText(/^(侧车已切换为 .+，可以开始转写。|侧车已在运行所选模型，无需重启。)$/).first().waitFor({ timeout: 150_000 });
    expect(await offeredLanguages()).toEqual(["自动检测（本机只识别英语）", "英语"]);
    expect(await languageSelect().locator("option:checked").textContent()).toBe("英语");
    await expect.poll(() => status().getByRole("heading").textContent(), ENGINE_WAIT).toBe("本机 ASR · 可直接转写");
    await settings().getByRole("button", { name: "关闭", exact: true }).click();

    await startRun();
    await expect.poll(engineUploads, ENGINE_WAIT).toEqual([expect.objectContaining({ route: "/v1/transcribe/async" })]);
    await expect.poll(() => page.getByTestId("transcribe-progress-card").count(), ENGINE_WAIT).toBe(0);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "local-engine-language-english-run.png") });
    expect(policyErrors).toEqual([]);
  }, 240_000);
});
