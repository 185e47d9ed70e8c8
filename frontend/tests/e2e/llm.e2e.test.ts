// The LLM in the workspace against a real `kerno --serve` and a fake chat server on 127.0.0.1:
// the editor's LLM chip opens the LLM settings; a cloud preset pointed at the local server is
// saved with a key and probed, the local server is detected, and stage-B proofreading of a file
// proposes punctuation that is partly accepted, written back and saved; saving the local server
// reports its detection whether the server runs or not.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { SegmentDto } from "../../src/ipc/projectTypes";
import { startFakeChatServer, type FakeChatServer } from "./fakeChatServer";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { srtOf } from "./srtFixture";
import { invokeInPage as invokeShared, openFileFromLedger, openWorkspacePage, waitForWelcome } from "./workspacePage";

let kerno: KernoServe;
let chat: FakeChatServer;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
let fileId: string;
const policyErrors: string[] = [];

const invokeInPage = <T>(cmd: string, args: Record<string, unknown> = {}) => invokeShared<T>(page, cmd, args);
const toasts = () => page.getByRole("region", { name: "通知" });
const toastText = () => toasts().innerText();
const settings = () => page.getByRole("dialog", { name: "设置" });
const chip = () => page.locator("header.editor-toolbar").getByRole("button", { name: /LLM 状态 · 打开 LLM 配置/ });

beforeAll(async () => {
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-llm-"));
  chat = await startFakeChatServer(["gpt-4o-mini", "qwen2.5:7b"]);
  kerno = await startKernoServe();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors);
  const srtPath = join(workDir, "访谈.srt");
  await writeFile(srtPath, srtOf(["今天开会", "讨论预算", "会议结束"], 2));
  const project = await invokeInPage<{ files: { id: string; name: string }[] }>("create_project_from_text", { name: "LLM 项目", srcPath: srtPath });
  fileId = project.files[0].id;
  await page.reload();
  await waitForWelcome(page);
  await openFileFromLedger(page, project.files[0].name);
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  await chat?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

describe("LLM settings and stage-B proofreading", () => {
  test("the chip opens the LLM page; saving a key probes the connection; the local server is detected", async () => {
    expect(await chip().innerText()).toContain("云端 LLM 未配置");
    await chip().click();
    const dialog = settings();
    await dialog.getByRole("radiogroup", { name: "LLM 来源" }).waitFor();
    expect(await dialog.getByRole("button", { name: /LLM 配置/ }).getAttribute("aria-current")).toBe("page");
    expect(await dialog.getByRole("status", { name: "LLM 状态" }).innerText()).toContain("请在「环境 → LLM 配置」选择厂商并保存 API 密钥。");

    await dialog.getByRole("button", { name: "更多…" }).click();
    await dialog.getByRole("button", { name: "OpenAI", exact: true }).click();
    await dialog.getByLabel("API 基址").fill(chat.baseUrl);
    await dialog.getByLabel("API 密钥").fill("sk-e2e-secret");
    await dialog.getByRole("button", { name: "保存配置" }).click();
    await expect.poll(toastText, { timeout: 15_000 }).toContain("模型与 API Key 可用");
    expect(chat.requests.some((r) => r.path === "/v1/chat/completions" && r.body.includes('"ping"'))).toBe(true);
    expect(await dialog.getByText("已保存（default）；留空即用。").count()).toBe(1);
    const stored = await page.evaluate(() => ({ provider: localStorage.getItem("kerno.llm.providerId"), keyId: localStorage.getItem("kerno.llm.apiKeyId"), base: localStorage.getItem("kerno.llm.baseUrl") }));
    expect(stored).toEqual({ provider: "openai", keyId: "default", base: chat.baseUrl });
    // The key itself never reaches local storage.
    expect(await page.evaluate(() => JSON.stringify({ ...localStorage }))).not.toContain("sk-e2e-secret");

    await dialog.getByRole("button", { name: "刷新 Ollama 检测" }).click();
    await expect.poll(() => dialog.getByRole("status", { name: "LLM 状态" }).innerText(), { timeout: 10_000 }).toContain("连接就绪");
    expect(chat.requests.some((r) => r.path === "/api/tags")).toBe(true);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "llm-settings.png") });
    await dialog.getByRole("button", { name: "关闭", exact: true }).click();
    await dialog.waitFor({ state: "detached" });
    await expect.poll(() => chip().innerText()).toBe("本机 LLM");
  });

  test("stage B proposes punctuation; the chosen changes are written back and saved", async () => {
    await page.getByRole("toolbar", { name: "工作台" }).getByRole("button", { name: "智能改稿" }).click();
    const consent = page.getByRole("dialog", { name: "将语段发送至本机 LLM" });
    await consent.getByText("将对当前文件最多 3 条有正文的语段").waitFor();
    await consent.getByRole("button", { name: "我已知晓，继续" }).click();
    const preview = page.getByRole("dialog", { name: "智能改稿预览" });
    await preview.getByText("共 3 条语段有改稿建议").waitFor({ timeout: 15_000 });
    expect(await preview.getByText("将写回 3 / 3 条语段").count()).toBe(1);
    await preview.getByRole("checkbox", { name: "包含语段 2" }).uncheck();
    expect(await preview.getByText("将写回 2 / 3 条语段").count()).toBe(1);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "llm-stage-b-preview.png") });
    await preview.getByRole("button", { name: "确认写回" }).click();
    await preview.waitFor({ state: "detached" });

    await expect.poll(async () => (await invokeInPage<{ segments: SegmentDto[] }>("load_file", { fileId })).segments.map((s) => [s.text, s.text_stage]), { timeout: 10_000 }).toEqual([
      ["今天开会。", "ai_revised"],
      ["讨论预算", "auto_transcribe"],
      ["会议结束。", "ai_revised"],
    ]);
    expect(policyErrors).toEqual([]);
  });

  test("a second run asks no consent again", async () => {
    await page.getByRole("toolbar", { name: "工作台" }).getByRole("button", { name: "智能改稿" }).click();
    const preview = page.getByRole("dialog", { name: "智能改稿预览" });
    await preview.getByText("共 3 条语段有改稿建议").waitFor({ timeout: 15_000 });
    await preview.getByRole("button", { name: "取消" }).click();
    await preview.waitFor({ state: "detached" });
  });

  test("saving the local server reports its detection, without and with a server on 11434", async () => {
    // A detection of the page is under way when the save is pressed; the server answers it
    // and stops before the save's own detection.
    const hold = chat.holdNextModelList();
    await chip().click();
    const dialog = settings();
    await dialog.getByRole("radio", { name: /^本机 Ollama/ }).click();
    await hold.held;
    await dialog.getByRole("button", { name: "保存配置" }).click();
    const stopped = chat.stop();
    hold.release();
    await stopped;
    // Errors are alerts, the success toast a status.
    await toasts().getByRole("alert").filter({ hasText: "未检测到 Ollama 服务" }).waitFor({ timeout: 15_000 });

    chat = await startFakeChatServer(["qwen2.5:7b"]);
    await dialog.getByRole("button", { name: "保存配置" }).click();
    await toasts().getByRole("status").filter({ hasText: "Ollama 就绪" }).waitFor({ timeout: 15_000 });
    expect(chat.requests.some((r) => r.path === "/api/tags")).toBe(true);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "llm-local-saved.png") });
    expect(policyErrors).toEqual([]);
  });
});
