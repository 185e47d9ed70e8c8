// The local engine as the user sees it, against a real `kerno --serve` that manages the real
// engine on 127.0.0.1:8741: the onboarding link opens 本机 ASR with the engine ready and its
// model; a killed engine turns the chip to its lost-health text and shows the welcome banner,
// and the wizard's one-click run brings it back.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { SupervisorSnapshot } from "../../src/ipc/asrTypes";
import { ARTIFACTS_DIR, engineHealth } from "./harness";
import {
  invokeInPage,
  localAsrChip,
  localAsrStatus,
  openManagedEngineWorkspace,
  openSettingsFold,
  settingsDialog,
  type ManagedEngineWorkspace,
} from "./workspacePage";

const ENGINE_WAIT = { timeout: 60_000, interval: 500 };
const MODEL_LABEL = "PocketSphinx 英语模型（en-US）";

let workspace: ManagedEngineWorkspace | undefined;
let page: Page;
const policyErrors: string[] = [];

// This system's engine answers, ready or not.
const engineAnswers = async () => ["kerno-asr", "ready"].includes(await engineHealth());

beforeAll(async () => {
  workspace = await openManagedEngineWorkspace({ KERNO_ASR_IDLE_STOP_SEC: "0" }, policyErrors);
  page = workspace.page;
}, 120_000);

afterAll(async () => workspace?.close());

const chip = () => localAsrChip(page);
const settings = () => settingsDialog(page);
const status = () => localAsrStatus(page);

describe("the local engine in the workspace", () => {
  test("the top-bar chip reads ready once the managed engine answers", async () => {
    await expect.poll(() => chip().textContent(), ENGINE_WAIT).toBe("ASR 就绪");
    expect(await page.getByRole("alert").filter({ hasText: "本机 ASR" }).count()).toBe(0);
  });

  test("the onboarding link opens 本机 ASR, which shows the engine ready with its model", async () => {
    await page.getByRole("region", { name: "上手清单" }).getByRole("link", { name: "打开环境 → 本机 ASR" }).click();
    const nav = settings().getByRole("navigation", { name: "设置导航" });
    await expect.poll(() => nav.getByRole("button", { name: /本机 ASR/ }).getAttribute("aria-current")).toBe("page");
    expect(await nav.getByRole("button", { name: /本机 ASR/ }).locator(".env-nav-status-dot").getAttribute("data-tone")).toBe("ok");
    await expect.poll(() => status().getByRole("heading").textContent()).toBe("本机 ASR · 可直接转写");
    expect(await status().textContent()).toContain("侧车、FFmpeg 与模型已就绪，可直接转写。");
    // Every row is fine, so they sit folded under their count.
    const rows = status().locator("details", { has: page.locator("summary") });
    expect(await rows.locator("summary").textContent()).toMatch(/^环境明细 · (\d+)\/\1 就绪$/);
    await rows.locator("summary").click();
    expect(await status().getByRole("listitem").allTextContents()).toEqual(
      expect.arrayContaining(["环境侧车已连接", "FFmpeg可用", "运行时PocketSphinx 就绪", "转写所选模型可转写"]),
    );
    const model = settings().getByRole("combobox", { name: "所选模型" });
    expect(await model.locator("option:checked").textContent()).toBe(`${MODEL_LABEL} · 已就绪 · 运行中`);
    expect(await settings().getByLabel("模型状态").textContent()).toContain("已就绪 · 100%");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "local-asr-ready.png") });
  });

  test("a killed engine turns the chip to 未连接 and shows the welcome banner; the wizard's one-click run brings it back", async () => {
    const snapshot = await invokeInPage<SupervisorSnapshot>(page, "asr_supervisor_snapshot");
    expect(snapshot.managedChildPid).toBeGreaterThan(0);
    process.kill(snapshot.managedChildPid!, "SIGKILL");
    await expect.poll(engineAnswers, ENGINE_WAIT).toBe(false);

    await status().getByRole("button", { name: "刷新状态" }).click();
    await expect.poll(() => chip().textContent(), ENGINE_WAIT).toBe("ASR 未连接");
    expect(await status().getByRole("heading").textContent()).toBe("本机 ASR · 环境异常");
    expect(await status().textContent()).toContain("无法连接 http://127.0.0.1:8741/health");
    expect(await settings().getByRole("navigation", { name: "设置导航" }).getByRole("button", { name: /本机 ASR/ }).locator(".env-nav-status-dot").getAttribute("data-tone")).toBe("error");
    expect(await status().getByRole("button", { name: "重试检测" }).count()).toBe(1);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "local-asr-lost.png") });

    // Closing the settings shows the welcome page's banner, whose button opens 本机 ASR again.
    await settings().getByRole("button", { name: "关闭", exact: true }).click();
    const banner = page.getByRole("alert").filter({ hasText: "本机 ASR 未就绪" });
    await banner.waitFor();
    expect(await banner.textContent()).toContain("无法连接 http://127.0.0.1:8741/health");
    await banner.getByRole("button", { name: "打开环境 → 本机 ASR" }).click();
    await expect.poll(() => status().getByRole("heading").textContent()).toBe("本机 ASR · 环境异常");

    const advanced = await openSettingsFold(page, "高级诊断");
    expect(await advanced.textContent()).toContain("基址 http://127.0.0.1:8741");
    // The engine gone, the wizard leads the page; its one-click run starts the engine again.
    const setup = settings().locator("#env-asr-setup");
    expect(await setup.getByRole("heading").textContent()).toBe("安装向导");
    await setup.getByRole("button", { name: "一键准备" }).click();
    await expect.poll(() => chip().textContent(), { timeout: 90_000, interval: 500 }).toBe("ASR 就绪");
    await page.getByText(/^(一键准备完成，可直接开始转写。|本机 ASR 已就绪，无需重复准备；可直接开始转写。)$/).first().waitFor({ timeout: 90_000 });
    expect(await status().getByRole("heading").textContent()).toBe("本机 ASR · 可直接转写");
    const restarted = await invokeInPage<SupervisorSnapshot>(page, "asr_supervisor_snapshot");
    expect(restarted.phase).toBe("ready");
    expect(restarted.managedChildPid).not.toBe(snapshot.managedChildPid);
    expect(policyErrors).toEqual([]);
  }, 240_000);
});
