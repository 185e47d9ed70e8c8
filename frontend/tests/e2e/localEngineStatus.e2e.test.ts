// The engine's status as the page shows it, against a real `kerno --serve` that manages the real
// engine on 127.0.0.1:8741 with a short idle stop: the texts name the engine and model the running
// engine reports, and an idle stop reaches the chip, the banner, the rows and the model card
// within one watchdog tick, with no refresh asked for and no word left that contradicts it; the
// language list keeps what the engine last listed.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { SupervisorSnapshot } from "../../src/ipc/asrTypes";
import { ARTIFACTS_DIR, engineHealth } from "./harness";
import { invokeInPage, localAsrChip, localAsrStatus, openManagedEngineWorkspace, openSettingsFold, settingsDialog } from "./workspacePage";

const ENGINE_WAIT = { timeout: 60_000, interval: 500 };
const WATCHDOG_SEC = 10;
const IDLE_STOP_SEC = 60;
const MODEL_LABEL = "PocketSphinx 英语模型（en-US）";

let workspace: Awaited<ReturnType<typeof openManagedEngineWorkspace>> | undefined;
let page: Page;
const policyErrors: string[] = [];

beforeAll(async () => {
  workspace = await openManagedEngineWorkspace(
    { KERNO_ASR_IDLE_STOP_SEC: String(IDLE_STOP_SEC), KERNO_ASR_WATCHDOG_SEC: String(WATCHDOG_SEC) },
    policyErrors,
  );
  page = workspace.page;
}, 120_000);

afterAll(async () => workspace?.close());

const rows = () => localAsrStatus(page).getByRole("listitem").allTextContents();

describe("the engine's status on 本机 ASR", () => {
  test("the texts name the engine and the model the running engine reports", async () => {
    await expect.poll(() => localAsrChip(page).textContent(), ENGINE_WAIT).toBe("ASR 就绪");
    await localAsrChip(page).click();
    await expect.poll(() => localAsrStatus(page).getByRole("heading").textContent(), ENGINE_WAIT).toBe("本机 ASR · 可直接转写");
    await localAsrStatus(page).locator("details > summary").click();
    expect(await rows()).toContain("运行时PocketSphinx 就绪");
    const wizard = await openSettingsFold(page, "安装向导");
    await expect.poll(() => wizard.textContent(), ENGINE_WAIT).toContain(`首次使用会自动从安装包复制内置 ${MODEL_LABEL}，无需联网或手动下载。`);
    await wizard.getByRole("button", { name: "刷新诊断" }).click();
    const steps = wizard.getByRole("list", { name: "准备步骤" }).getByRole("listitem");
    await expect.poll(() => steps.nth(2).textContent(), ENGINE_WAIT).toBe("检测 ASR 能力PocketSphinx 运行时已加载（不含模型权重）");
    const cache = await openSettingsFold(page, "缓存管理");
    expect(await cache.textContent()).toContain(`安装包会从安装目录复制 ${MODEL_LABEL}，无需下载`);
    await openSettingsFold(page, "高级诊断");
    expect(await settingsDialog(page).textContent()).not.toMatch(/FunASR|Paraformer/);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "local-engine-names.png") });
  }, 120_000);

  test("an idle stop shows within one watchdog tick, and nothing still says ready or lists failures", async () => {
    // The watchdog stops the idle engine; the page is not asked to refresh meanwhile.
    let stoppedAt = 0;
    await expect
      .poll(
        async () => {
          const snapshot = await invokeInPage<SupervisorSnapshot>(page, "asr_supervisor_snapshot");
          if (snapshot.phase === "stopped" && stoppedAt === 0) stoppedAt = Date.now();
          return snapshot.phase;
        },
        { timeout: (IDLE_STOP_SEC + 3 * WATCHDOG_SEC) * 1000, interval: 250 },
      )
      .toBe("stopped");
    expect(await engineHealth()).toBe("silent");
    await expect.poll(() => localAsrChip(page).textContent(), { timeout: WATCHDOG_SEC * 1000, interval: 100 }).toBe("ASR 已休眠");
    expect(Date.now() - stoppedAt).toBeLessThan(WATCHDOG_SEC * 1000);

    await expect.poll(() => localAsrStatus(page).getByRole("heading").textContent()).toBe("本机 ASR · 已休眠");
    expect(await rows()).toEqual(
      expect.arrayContaining(["环境已休眠恢复侧车", "FFmpeg待侧车恢复后检测恢复侧车", "运行时待侧车恢复后检测恢复侧车", "转写待侧车恢复后检测恢复侧车"]),
    );
    const model = settingsDialog(page).getByRole("combobox", { name: "所选模型" });
    expect(await model.locator("option").allTextContents()).toEqual([`${MODEL_LABEL} · 本机 ASR 未运行`]);
    expect(await settingsDialog(page).getByLabel("模型状态").textContent()).toContain("待侧车恢复后检测");
    // Sleeping changes nothing the engine can do: its languages stay as it last listed them.
    const language = settingsDialog(page).getByRole("combobox", { name: "识别语言" });
    expect(await language.locator("option").allTextContents()).toEqual(["自动检测（本机只识别英语）", "英语"]);
    const shown = (await settingsDialog(page).textContent()) ?? "";
    for (const word of ["ASR 就绪", "可直接转写", "已就绪 · 100%", "未检测到", "尚未安装", "python -m kerno_asr"]) expect(shown).not.toContain(word);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "local-engine-idle.png") });

    // Waking it brings every text back to ready.
    await localAsrStatus(page).getByRole("button", { name: "重试检测" }).click();
    await expect.poll(() => localAsrChip(page).textContent(), { timeout: 90_000, interval: 500 }).toBe("ASR 就绪");
    await expect.poll(() => localAsrStatus(page).getByRole("heading").textContent(), ENGINE_WAIT).toBe("本机 ASR · 可直接转写");
    expect(policyErrors).toEqual([]);
  }, 240_000);
});
