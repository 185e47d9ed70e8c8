// Preparing the local engine as a new user meets it, against a real `kerno --serve` on a fresh
// data root that manages the real engine on 127.0.0.1:8741: the start-up overlay copies the
// shipped model pack with progress before the workspace shows, the onboarding step ticks once
// the engine is ready, and the 本机 ASR page runs the wizard and clears the caches. A second
// server whose engine is not managed reaches the workspace with the engine's state. The wizard's
// diagnostics export is answered through the test dialog file.
import { execFile } from "node:child_process";
import { access, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { openSettingsFold, openWorkspacePage } from "./workspacePage";

const ENGINE_WAIT = { timeout: 90_000, interval: 500 };
const MODEL_LABEL = "PocketSphinx 英语模型（en-US）";
const OVERLAY = "正在准备内置语音模型";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let dialogDir: string;
const policyErrors: string[] = [];

// Records every text the start-up overlay shows, from the first paint on.
async function recordOverlay(p: Page): Promise<void> {
  await p.addInitScript((label) => {
    const seen: string[] = [];
    (window as unknown as { __seedOverlay: string[] }).__seedOverlay = seen;
    new MutationObserver(() => {
      const text = document.querySelector(`[role="dialog"][aria-label="${label}"]`)?.textContent ?? null;
      if (text !== null && seen.at(-1) !== text) seen.push(text);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  }, OVERLAY);
}

const exists = (path: string) => access(path).then(
  () => true,
  () => false,
);

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  dialogDir = await mkdtemp(join(tmpdir(), "kerno-e2e-dialog-"));
  await writeFile(join(dialogDir, "answers.json"), "{}");
  kerno = await startKernoServe({
    manageEngine: true,
    freshModels: true,
    env: { KERNO_ASR_IDLE_STOP_SEC: "0", KERNO_TEST_DIALOG_ANSWERS: join(dialogDir, "answers.json") },
  });
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, recordOverlay);
}, 150_000);

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (dialogDir) await rm(dialogDir, { recursive: true, force: true });
});

const chip = () => page.getByRole("button", { name: "本机 ASR 是否可转写（当前所选模型） · 打开本机 ASR 配置" });
const settings = () => page.getByRole("dialog", { name: "设置" });

describe("a fresh data root", () => {
  test("the start-up overlay copies the shipped pack with progress, then the workspace shows", async () => {
    const seen = await page.evaluate(() => (window as unknown as { __seedOverlay: string[] }).__seedOverlay);
    expect(seen[0]).toBe(`${OVERLAY}…`);
    const percents = seen.map((text) => /正在准备内置语音模型… (\d+)%/.exec(text)?.[1]).filter((p): p is string => p !== undefined).map(Number);
    expect(percents.length).toBeGreaterThan(0);
    expect(percents).toEqual([...percents].sort((a, b) => a - b));
    expect(Math.max(...percents)).toBeGreaterThanOrEqual(85);
    expect(await page.getByRole("dialog", { name: OVERLAY }).count()).toBe(0);
    expect(await exists(join(kerno.dataRoot, "models", ".kerno-bundled-seed.json"))).toBe(true);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "local-asr-after-seed.png") });
  });

  test("once the engine is ready the onboarding step 准备本机 ASR is ticked", async () => {
    await expect.poll(() => chip().textContent(), ENGINE_WAIT).toBe("ASR 就绪");
    const step = page.getByRole("region", { name: "上手清单" }).getByRole("listitem").filter({ hasText: "准备本机 ASR" });
    await expect.poll(() => step.getByLabel("已完成").count()).toBe(1);
  });

  test("本机 ASR shows the model ready; the wizard's one-click run finds nothing to do", async () => {
    await page.getByRole("region", { name: "上手清单" }).getByRole("link", { name: "打开环境 → 本机 ASR" }).click();
    const status = settings().getByRole("region", { name: "本机 ASR 状态" });
    await expect.poll(() => status.getByRole("heading").textContent()).toBe("本机 ASR · 可直接转写");
    expect(await settings().getByRole("heading", { name: "一键准备" }).count()).toBe(0);
    const model = settings().getByRole("combobox", { name: "所选模型" });
    expect(await model.locator("option:checked").textContent()).toBe(`${MODEL_LABEL} · 已就绪 · 运行中`);
    expect(await settings().getByLabel("模型状态").textContent()).toContain("已就绪 · 100%");

    const wizard = await openSettingsFold(page, "安装向导");
    await expect.poll(() => wizard.textContent(), ENGINE_WAIT).toContain("首次使用会自动从安装包复制内置 PocketSphinx 英语模型（en-US），无需联网或手动下载。");
    await wizard.getByRole("button", { name: "一键准备" }).click();
    await expect.poll(() => wizard.getByRole("status").textContent(), ENGINE_WAIT).toBe("本机 ASR 已就绪，无需重复准备；可直接开始转写。");
    const steps = wizard.getByRole("list", { name: "准备步骤" }).getByRole("listitem");
    expect(await steps.last().textContent()).toBe("完成本机 ASR 已可用于转写");

    await wizard.getByRole("button", { name: "刷新诊断" }).click();
    await expect.poll(() => steps.first().getAttribute("data-status"), ENGINE_WAIT).toBe("ok");
    expect(await steps.nth(1).textContent()).toBe("启动内置侧车侧车进程已连接");
    expect(await steps.nth(2).textContent()).toBe("检测 ASR 能力PocketSphinx 运行时已加载（不含模型权重）");
    expect(await wizard.textContent()).toMatch(/模型目录可用 [\d.]+ (GB|MB|KB)/);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "local-asr-wizard.png") });
  }, 120_000);

  test("the wizard exports the diagnostics zip; a cancelled save dialog writes nothing", async () => {
    const wizard = await openSettingsFold(page, "安装向导");
    const button = wizard.getByRole("group", { name: "诊断工具" }).getByRole("button", { name: "导出诊断包" });
    const zipPath = join(dialogDir, "kerno-diagnostic.zip");
    await button.click();
    await page.getByText("已取消导出诊断包", { exact: true }).waitFor({ timeout: 60_000 });
    expect(await exists(zipPath)).toBe(false);

    await writeFile(join(dialogDir, "answers.json"), JSON.stringify({ save: zipPath }));
    await button.click();
    await page.getByText(`已导出诊断包（语段正文等已脱敏）：${zipPath}`, { exact: true }).waitFor({ timeout: 60_000 });
    await expect.poll(() => button.isEnabled()).toBe(true);
    const { stdout } = await promisify(execFile)("/usr/bin/zipinfo", ["-1", zipPath]);
    const names = stdout.trim().split("\n");
    expect(names.slice(0, 4)).toEqual(["build-info.txt", "environment.txt", "local-runtime.txt", "asr-setup.txt"]);
    expect(names).toContain("kerno.sqlite3");
    expect(names.at(-1)).toBe("redactions.txt");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "local-asr-diagnostics-export.png") });
  }, 90_000);

  test("the cache section shows the copied models and clears the project and model caches", async () => {
    const cache = await openSettingsFold(page, "缓存管理");
    const fact = (term: string) => cache.locator("dt").getByText(term, { exact: true }).locator("xpath=following-sibling::dd[1]");
    await expect.poll(() => fact("缓存目录").textContent()).toBe(join(kerno.dataRoot, "models"));
    expect(await fact("当前占用").textContent()).toMatch(/^[\d.]+ (KB|MB|GB)$/);
    await cache.getByRole("button", { name: "清除项目旧缓存" }).click();
    await expect.poll(() => cache.getByRole("status").textContent()).toBe("未发现可清理的项目音频/波形缓存。");

    await cache.getByRole("button", { name: "清除模型缓存" }).click();
    const dialog = page.getByRole("alertdialog", { name: "清除模型缓存" });
    expect(await dialog.textContent()).toMatch(/当前缓存约 [\d.]+ (KB|MB|GB)。清除后下次启动会从安装包重新复制内置模型。/);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "local-asr-clear-cache.png") });
    await dialog.getByRole("button", { name: "确认清除" }).click();
    await expect.poll(() => cache.getByRole("status").textContent()).toBe("已清除模型缓存。当前占用约 0 B。可重新下载当前所选模型权重。");
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await fact("当前占用").textContent()).toBe("0 B");
    expect(await exists(join(kerno.dataRoot, "models", ".kerno-bundled-seed.json"))).toBe(false);
    expect(policyErrors).toEqual([]);
  }, 90_000);
});

describe("a fresh data root whose engine the program does not manage", () => {
  test("the start-up gate opens the workspace and names the engine's state", async () => {
    const unmanaged = await startKernoServe({ freshModels: true });
    const other = await launchChromium();
    try {
      const p = await openWorkspacePage(other.context, unmanaged.url, policyErrors);
      expect(await p.getByRole("dialog", { name: OVERLAY }).count()).toBe(0);
      const notice = p.getByRole("status", { name: "本机 ASR 启动提示" });
      await notice.waitFor();
      expect(await notice.textContent()).toContain("本机 ASR 未由应用管理（已设置 KERNO_SKIP_BUNDLED_ASR=1）：应用不会启动内置侧车。");
      await p.screenshot({ path: join(ARTIFACTS_DIR, "local-asr-unmanaged-start.png") });
      await notice.getByRole("button", { name: "知道了" }).click();
      expect(await notice.count()).toBe(0);
      expect(await exists(join(unmanaged.dataRoot, "models", ".kerno-bundled-seed.json"))).toBe(true);
    } finally {
      await other.close();
      await unmanaged.stop();
    }
  }, 90_000);
});
