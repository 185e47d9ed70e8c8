// The settings window's profile and quality pages against `kerno --serve`: the native file
// dialogs are answered from a list (KERNO_TEST_DIALOG_ANSWERS), one entry per dialog in order.
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { openWorkspacePage } from "./workspacePage";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
let profilePath: string;
let reportAPath: string;
let reportBPath: string;
let jsonlPath: string;
const policyErrors: string[] = [];

const report = (gateHit: number, cer: number) => ({
  schemaVersion: "1",
  manifest: "eval/manifest.json",
  asrBase: "http://127.0.0.1:8741",
  finishedAtMs: 1_765_000_000_000,
  items: [
    { id: "proper-noun-zhikong", cerChars: cer, termHitRate: gateHit },
    { id: "meeting-01", cerChars: 0.25, termHitRate: 1 },
    { id: "broken-02", error: "转写失败：超时", skipped: "无音频" },
  ],
});

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-profile-"));
  profilePath = join(workDir, "kerno-profile.yaml");
  reportAPath = join(workDir, "baseline.json");
  reportBPath = join(workDir, "later.json");
  jsonlPath = join(workDir, "correction-memory.jsonl");
  await writeFile(reportAPath, JSON.stringify(report(0.85, 0.125)));
  await writeFile(reportBPath, JSON.stringify(report(0.9, 0.1)));
  const answers = join(workDir, "dialog-answers.json");
  await writeFile(answers, JSON.stringify([profilePath, profilePath, profilePath, reportAPath, reportBPath, jsonlPath]));
  kerno = await startKernoServe({ env: { KERNO_TEST_DIALOG_ANSWERS: answers } });
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors);
  await page.getByRole("button", { name: /^设置 \(Ctrl\+,\)$/ }).click();
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

const settings = () => page.getByRole("dialog", { name: "设置" });
const openPage = (label: string) => settings().getByRole("navigation", { name: "设置导航" }).getByRole("button", { name: new RegExp(label) }).click();
const stored = (key: string) => page.evaluate((k) => localStorage.getItem(k), key);
const store = (key: string, value: string) => page.evaluate(([k, v]) => localStorage.setItem(k, v), [key, value] as const);
const toastWith = (text: string) => page.getByText(text, { exact: false }).first().waitFor();

async function setWaveformHeight(px: number) {
  await openPage("偏好设置");
  const field = settings().getByRole("textbox", { name: "波形高度" });
  await field.fill(String(px));
  await field.press("Enter");
  await expect.poll(() => stored("kerno.p1.waveformHeightPx")).toBe(String(px));
}

describe("settings profile", () => {
  test("an exported profile, imported after the settings changed, restores them", async () => {
    await setWaveformHeight(150);
    await store("kerno.llm.providerId", "kimi");
    await store("kerno.localAsr.recognitionLanguage", "ja");

    await openPage("配置迁移");
    await settings().getByRole("button", { name: "导出配置" }).click();
    await toastWith(`已导出配置文件：${profilePath}`);
    const yaml = await readFile(profilePath, "utf8");
    expect(yaml).toContain("waveform_height_px: 150");
    expect(yaml).toContain("provider_id: kimi");
    expect(yaml).toContain("recognition_language: ja");

    await setWaveformHeight(200);
    await store("kerno.llm.providerId", "openai");
    await store("kerno.localAsr.recognitionLanguage", "en");

    await openPage("配置迁移");
    await settings().getByRole("button", { name: "导入配置" }).click();
    await toastWith("已导入；若本机无对应密钥，请在各页重新保存。");
    expect(await stored("kerno.llm.providerId")).toBe("kimi");
    expect(await stored("kerno.localAsr.recognitionLanguage")).toBe("ja");
    await openPage("偏好设置");
    expect(await settings().getByRole("textbox", { name: "波形高度" }).inputValue()).toBe("150");
  });

  test("exporting over an existing file is refused with the backend's message", async () => {
    await openPage("配置迁移");
    await settings().getByRole("button", { name: "导出配置" }).click();
    await toastWith("目标文件已存在，请另选文件名或先删除该文件。");
    await expect.poll(() => settings().getByRole("button", { name: "导出配置" }).isEnabled()).toBe(true);
  });
});

describe("quality evaluation", () => {
  const value = (label: string) => settings().locator(".env-quality-value", { has: page.locator("dt", { hasText: label }) }).locator("dd");

  test("without a report the page shows the empty state and the report path", async () => {
    await openPage("质量评测");
    await settings().getByText("尚无评测报告。请确保本机 ASR 已就绪，或在仓库根执行评测命令后导入报告。").waitFor();
    await settings().getByText(`报告路径：${join(kerno.dataRoot, "quality", "last_eval_report.json")}`).waitFor();
    expect(await settings().getByRole("button", { name: "设为回归基线" }).isDisabled()).toBe(true);
    expect(await settings().locator("table").count()).toBe(0);
  });

  test("an imported report is summarised, becomes the baseline, and a later one shows the differences", async () => {
    await settings().getByRole("button", { name: "导入报告" }).click();
    await settings().getByText("已导入评测报告。").waitFor();
    expect(await value("评测条目").textContent()).toBe("3");
    expect(await value("平均字错率").textContent()).toBe("0.1875");
    expect(await value("门禁 proper-noun-zhikong").textContent()).toBe("85.0%");
    expect(await value("失败条目").textContent()).toBe("1");
    const rows = await settings().locator("tbody tr").allTextContents();
    expect(rows).toEqual(["proper-noun-zhikong0.125085.0%正常", "meeting-010.2500100.0%正常", "broken-02——转写失败：超时"]);
    expect(await value("Δ 制控术语命中").count()).toBe(0);

    await settings().getByRole("button", { name: "设为回归基线" }).click();
    await settings().getByText("已将当前报告设为回归基线。").waitFor();
    expect(await value("Δ 平均字错率（相对基线）").textContent()).toBe("+0.0000");
    expect(await value("Δ 制控术语命中").textContent()).toBe("+0.0 百分点");
    expect(JSON.parse(await readFile(join(kerno.dataRoot, "quality", "baseline_eval_report.json"), "utf8")).items[0].termHitRate).toBe(0.85);

    await settings().getByRole("button", { name: "导入报告" }).click();
    await expect.poll(() => value("门禁 proper-noun-zhikong").textContent()).toBe("90.0%");
    expect(await value("Δ 制控术语命中").textContent()).toBe("+5.0 百分点");
    expect(await value("Δ 平均字错率（相对基线）").textContent()).toBe("-0.0125");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "settings-quality-report.png") });
  });

  test("the correction-memory export asks first and writes the redacted file", async () => {
    page.once("dialog", (dialog) => void dialog.dismiss());
    await settings().getByRole("button", { name: "导出纠错记忆（JSONL）" }).click();
    await expect.poll(() => stat(jsonlPath).then(() => true, () => false)).toBe(false);

    page.once("dialog", (dialog) => {
      expect(dialog.message()).toBe("将导出脱敏 JSONL（仅保留字数，不含原文）。继续？");
      void dialog.accept();
    });
    await settings().getByRole("button", { name: "导出纠错记忆（JSONL）" }).click();
    await settings().getByText(`已导出脱敏纠错记忆 JSONL：${jsonlPath}`).waitFor();
    expect((await stat(jsonlPath)).isFile()).toBe(true);
    expect(policyErrors).toEqual([]);
  });
});
