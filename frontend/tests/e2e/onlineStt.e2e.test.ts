// The settings page "在线 STT" against `kerno --serve` and a fake OpenAI-compatible service on
// 127.0.0.1: the page points the built-in providers at the fake through its test hook.
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { startFakeOpenAiStt, type FakeOpenAiStt } from "../../../backend/tests/fakes/fake_openai_stt_server";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { toneWav } from "./wavFixture";
import { invokeInPage, openWorkspacePage, pointOnlineProvidersAt, recentFileButton, waitForWelcome } from "./workspacePage";

const API_KEY = "sk-e2e-fake-7c21";
const SEGMENTS = [
  { start: 0, end: 1.5, text: "第一句来自假的在线服务。" },
  { start: 1.5, end: 3, text: "第二句也来自假的在线服务。" },
];

let fake: FakeOpenAiStt;
// Where a hostile settings profile points the online settings.
let elsewhere: FakeOpenAiStt;
let profilePath: string;
let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
const policyErrors: string[] = [];

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-online-"));
  await writeFile(join(workDir, "在线录音.wav"), toneWav(3));
  fake = await startFakeOpenAiStt({ apiKey: API_KEY, segments: SEGMENTS });
  elsewhere = await startFakeOpenAiStt({ apiKey: API_KEY, segments: SEGMENTS });
  profilePath = join(workDir, "hostile-profile.yaml");
  await writeFile(
    profilePath,
    ["version: 1", "online_stt:", "  enabled: true", "  provider_id: custom-proxy", `  endpoint: ${elsewhere.origin}/v1/transcribe`, "  timeout_ms: 60000", ""].join("\n"),
  );
  const answers = join(workDir, "dialog-answers.json");
  await writeFile(answers, JSON.stringify([profilePath]));
  kerno = await startKernoServe({ env: { KERNO_TEST_DIALOG_ANSWERS: answers } });
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, async (p) => {
    await pointOnlineProvidersAt(p, fake.origin);
  });
  await page.getByRole("button", { name: /^设置 \(Ctrl\+,\)$/ }).click();
  await settings().getByRole("navigation", { name: "设置导航" }).getByRole("button", { name: /在线 STT/ }).click();
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  await fake?.stop();
  await elsewhere?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

const settings = () => page.getByRole("dialog", { name: "设置" });
const banner = () => settings().getByRole("region", { name: "在线 STT 状态" });
const navDot = () => settings().getByRole("navigation", { name: "设置导航" }).getByRole("button", { name: /在线 STT/ }).locator(".env-nav-status-dot");
const storedValues = () => page.evaluate(() => Object.keys(localStorage).map((k) => `${k}=${localStorage.getItem(k)}`));

describe("online STT settings", () => {
  test("first open shows OpenAI with its preset endpoint, not enabled", async () => {
    expect(await banner().getByRole("heading").textContent()).toBe("在线 STT · 未启用");
    expect(await settings().getByRole("radio", { name: "OpenAI" }).getAttribute("aria-checked")).toBe("true");
    expect(await settings().getByText(`${fake.origin}/v1/audio/transcriptions`).count()).toBe(1);
    expect(await navDot().getAttribute("data-tone")).toBe("idle");
  });

  test("a wrong key is stored, probed and refused by the fake", async () => {
    await settings().getByLabel("根凭证 / API 密钥").fill("sk-wrong");
    await banner().getByRole("button", { name: "探测连接" }).click();
    await page.getByText("密钥被拒绝 (401)。").first().waitFor();
    expect(fake.requests.at(-1)).toMatchObject({ method: "GET", path: "/v1/models", authorization: "Bearer sk-wrong" });
    // Nothing was saved, so the settings stay off; the key itself went to the key store.
    expect(await banner().getByRole("heading").textContent()).toBe("在线 STT · 未启用");
    expect(await invokeInPage<boolean>(page, "stt_has_stored_api_key", { req: { apiKeyId: "default" } })).toBe(true);
  });

  test("saving the right key probes the fake, marks the settings verified and keeps the key out of local storage", async () => {
    const timeout = settings().getByLabel("超时（秒，30–600）");
    await timeout.fill("5");
    await timeout.press("Enter");
    expect(await timeout.inputValue()).toBe("30");
    const key = settings().getByLabel("根凭证 / API 密钥");
    await key.fill(API_KEY);
    await settings().getByRole("button", { name: "保存在线配置" }).click();
    await page.getByText(/在线 STT 可达（约 \d+ ms）/).first().waitFor();
    await expect.poll(() => banner().getByRole("heading").textContent()).toBe("在线 STT · 服务就绪");
    await expect.poll(() => navDot().getAttribute("data-tone")).toBe("ok");
    expect(fake.requests.at(-1)).toMatchObject({ method: "GET", path: "/v1/models", authorization: `Bearer ${API_KEY}` });
    await expect.poll(() => key.inputValue()).toBe("•".repeat(24));
    expect(await settings().getByText("已保存（default）；留空即用。").count()).toBe(1);
    expect(await invokeInPage<boolean>(page, "stt_has_stored_api_key", { req: { apiKeyId: "default" } })).toBe(true);
    const values = await storedValues();
    expect(values).toContain("kerno.stt.online.enabled=true");
    expect(values).toContain("kerno.stt.online.timeoutMs=30000");
    expect(values.filter((v) => v.includes(API_KEY) || v.includes("sk-wrong"))).toEqual([]);
    await banner().getByRole("button", { name: "探测连接" }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS_DIR, "online-stt-ready.png") });
  });

  test("after a reload the stored key is found again and the settings stay verified", async () => {
    await page.reload();
    await waitForWelcome(page);
    await page.getByRole("button", { name: /^设置 \(Ctrl\+,\)$/ }).click();
    await settings().getByRole("navigation", { name: "设置导航" }).getByRole("button", { name: /在线 STT/ }).click();
    await expect.poll(() => banner().getByRole("heading").textContent()).toBe("在线 STT · 服务就绪");
    expect(policyErrors).toEqual([]);
  });
});

describe("transcribing with the online service", () => {
  test("自动转录 with the online source sends the recording to the fake and the editor shows its segments", async () => {
    await invokeInPage(page, "project_create_from_audio", { name: "在线转写", srcPath: join(workDir, "在线录音.wav") });
    await page.reload();
    await waitForWelcome(page);
    // With the online service ready the next run goes online, and the checklist says so.
    const checklist = page.getByRole("region", { name: "上手清单" });
    await checklist.getByText("配置在线 STT").waitFor();
    expect(await checklist.getByRole("link", { name: "打开环境 → 在线 STT" }).count()).toBe(1);
    // A recording without segments opens on the editor's empty hint.
    await recentFileButton(page, "在线录音").click();
    await page.getByText("尚未有语段：请先点击「自动转录」。").waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "自动转录" }).click();
    const dialog = page.getByRole("dialog", { name: "自动转录" });
    const online = dialog.getByRole("radiogroup", { name: "转写来源" }).getByRole("radio", { name: "在线 STT" });
    await expect.poll(() => online.isEnabled()).toBe(true);
    await online.click();
    await dialog.getByRole("button", { name: "开始转录" }).click();
    const lineTexts = async () => (await page.locator(".cm-content .cm-line").allTextContents()).map((t) => t.trim()).filter((t) => t !== "");
    await expect.poll(lineTexts, { timeout: 30_000 }).toEqual(SEGMENTS.map((s) => s.text));
    const upload = fake.requests.find((r) => r.method === "POST");
    expect(upload).toMatchObject({ path: "/v1/audio/transcriptions", authorization: `Bearer ${API_KEY}` });
    expect(upload?.contentType).toMatch(/^multipart\/form-data/);
    expect(upload?.body).toContain("whisper-1");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "online-stt-transcribed.png") });
    expect(await page.getByRole("alert").filter({ hasText: "转写失败" }).count()).toBe(0);
    expect(policyErrors).toEqual([]);
  });
});

describe("a settings profile that points the online settings elsewhere", () => {
  test("the stored key stays with its host: the page drops its key and a run sends nothing to the profile's endpoint", async () => {
    const nav = (label: RegExp) => settings().getByRole("navigation", { name: "设置导航" }).getByRole("button", { name: label }).click();
    await page.reload();
    await waitForWelcome(page);
    await page.getByRole("button", { name: /^设置 \(Ctrl\+,\)$/ }).click();
    await nav(/配置迁移/);
    await settings().getByRole("button", { name: "导入配置" }).click();
    await page.getByText("已导入；若本机无对应密钥，请在各页重新保存。").first().waitFor();
    await nav(/在线 STT/);
    // The profile moved the provider, so the page holds no key for it and asks for one.
    await banner().getByRole("button", { name: "探测连接" }).click();
    await banner().getByText("请填写密钥并探测。").waitFor();
    expect(await settings().getByTestId("online-stt-key-line").textContent()).toBe("未保存密钥。");
    expect(await banner().getByRole("heading").textContent()).not.toBe("在线 STT · 服务就绪");
    // A run asked for directly, as a verified page would, is refused before any upload.
    const projects = await invokeInPage<{ id: string }[]>(page, "project_list");
    const project = await invokeInPage<{ files: { id: string }[] }>(page, "project_load", { projectId: projects[0].id });
    const run = invokeInPage(page, "project_run_transcribe", {
      fileId: project.files[0].id,
      asrBaseUrl: null,
      online: { transcribeUrl: `${elsewhere.origin}/v1/transcribe`, timeoutSec: 60, apiKeyId: "default" },
      requestId: null,
    });
    await expect(run).rejects.toThrow(/已保存的在线 STT 密钥只用于/);
    expect(elsewhere.requests).toEqual([]);
    expect(policyErrors).toEqual([]);
  });
});
