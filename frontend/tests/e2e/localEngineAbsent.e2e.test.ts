// 本机 ASR with no engine answering, under `kerno --serve` on a data folder whose engine another
// Kerno process manages (a first server that runs no engine holds the folder): the top bar and the
// model line say the engine is not running, the wizard reaches the "侧车组件" runtime panel, and
// "一键准备" reports the start it was refused rather than one it did not make.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { ARTIFACTS_DIR, engineHealth, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { openWorkspacePage } from "./workspacePage";

const MODEL_LABEL = "PocketSphinx 英语模型（en-US）";
const OTHER_PROCESS = "另一个 Kerno 进程正在管理本机 ASR 侧车，请在该进程的窗口中操作。";

let holder: KernoServe;
let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
const policyErrors: string[] = [];

// Anything answers on the engine port.
const engineAnswers = async () => (await engineHealth()) !== "silent";

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  if (await engineAnswers()) throw new Error("something answers on 127.0.0.1:8741; this test needs the port silent (run it under the port lock)");
  holder = await startKernoServe();
  // This one would manage the engine, but the folder is the first server's.
  kerno = await startKernoServe({ sharedDataOf: holder, env: { KERNO_SKIP_BUNDLED_ASR: "0" } });
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors);
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  await holder?.stop();
});

const settings = () => page.getByRole("dialog", { name: "设置" });
const topBarChips = () => page.locator(".welcome-top-bar .status-indicator").allTextContents();
const wizard = () => settings().locator("#env-asr-setup");

describe("本机 ASR with no engine answering", () => {
  test("the top bar shows only the engine chip, which says the engine is not connected", async () => {
    await expect.poll(topBarChips, { timeout: 30_000 }).toEqual(["ASR 未连接"]);
    expect(await page.getByRole("alert").filter({ hasText: "本机 ASR 未就绪" }).count()).toBe(1);
  });

  test("the model line says the engine is not running and nothing claims to run", async () => {
    await page.getByRole("button", { name: /^设置 \(Ctrl\+,\)$/ }).click();
    await settings().getByRole("navigation", { name: "设置导航" }).getByRole("button", { name: /本机 ASR/ }).click();
    await expect.poll(() => settings().getByRole("region", { name: "本机 ASR 状态" }).getByRole("heading").textContent()).toBe("本机 ASR · 环境异常");
    const model = settings().getByRole("combobox", { name: "所选模型" });
    expect(await model.locator("option").allTextContents()).toEqual([`${MODEL_LABEL} · 本机 ASR 未运行`]);
    expect(await settings().textContent()).not.toContain("运行中");
  });

  test("the wizard offers the 侧车组件 runtime panel with its install and repair actions", async () => {
    expect(await wizard().getByRole("heading").first().textContent()).toBe("安装向导");
    const check = wizard().getByRole("button", { name: "检查侧车组件" });
    if ((await check.count()) > 0) await check.click();
    const panel = wizard().getByRole("group", { name: "侧车组件" });
    await panel.waitFor();
    if ((await panel.getAttribute("open")) === null) await panel.locator("summary").click();
    const actions = panel.getByRole("button", { name: /^(下载 \/ 修复|查看手动安装说明)$/ });
    expect(await actions.count()).toBe(1);
    expect(await actions.isVisible()).toBe(true);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "local-engine-absent-wizard.png") });
  });

  test("一键准备 reports the refused start and claims no step it did not take", async () => {
    await wizard().getByRole("button", { name: "一键准备" }).click();
    const message = wizard().getByRole("status").filter({ hasText: OTHER_PROCESS });
    await message.waitFor({ timeout: 60_000 });
    expect(await message.textContent()).toBe(`内置侧车未能启动：${OTHER_PROCESS}`);
    await expect.poll(() => wizard().getByRole("button", { name: "一键准备" }).isEnabled()).toBe(true);
    expect(await wizard().textContent()).not.toMatch(/已尝试启动|已连接|已就绪/);
    expect(await engineAnswers()).toBe(false);
    expect(await topBarChips()).toEqual(["ASR 未连接"]);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "local-engine-absent-one-click.png") });
    expect(policyErrors).toEqual([]);
  }, 120_000);
});
