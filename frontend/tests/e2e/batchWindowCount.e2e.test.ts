// The window count of a batch transcription, under `kerno --serve` managing the engine on
// 127.0.0.1:8741 in its scripted mode: one recording of three 30 s windows, each held by the
// engine's scripted window hold until the test lets it go.
// Every state the page shows while the batch runs is recorded as it is drawn; the batch dialog and
// the progress card always show the same finished windows, never more than the total; the summary
// toast shows above the list, over no row; the finished batch ticks the welcome checklist's
// transcription step.
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { engineWindowHold, type EngineWindowHold } from "./engineWindowHold";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, waitForEngineReady, type KernoServe } from "./harness";
import { toneWav } from "./wavFixture";
import { createProjectFromRecording, invokeInPage, openWorkspacePage } from "./workspacePage";

const SCRIPTED = [
  { start_sec: 1, end_sec: 4, text: "第一窗的一句" },
  { start_sec: 31, end_sec: 34, text: "第二窗的一句" },
  { start_sec: 61, end_sec: 64, text: "第三窗的一句" },
];
const ENGINE_WAIT = { timeout: 60_000, interval: 500 };

let kerno: KernoServe;
let hold: EngineWindowHold;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
let fileId: string;
const policyErrors: string[] = [];


beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-batch-"));
  const wavPath = join(workDir, "三窗录音.wav");
  await writeFile(wavPath, toneWav(66));
  hold = await engineWindowHold();
  kerno = await startKernoServe({
    manageEngine: true,
    env: { KERNO_ASR_IDLE_STOP_SEC: "0", KERNO_ASR_SCRIPT_SEGMENTS: JSON.stringify(SCRIPTED), ...hold.env },
  });
  await waitForEngineReady();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors);
  fileId = await createProjectFromRecording(page, "批量窗数", wavPath);
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  await hold?.dispose();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

type Drawn = { dialog: string | null; card: string | null };

// Records the batch dialog's status line and the progress card's lead at every change the page
// draws, until the batch is over.
async function recordCounts(): Promise<void> {
  await page.evaluate(() => {
    const seen: { dialog: string | null; card: string | null }[] = [];
    const read = () => ({
      dialog: document.querySelector(".batch-queue-status")?.textContent ?? null,
      card: document.querySelector("[data-testid='transcribe-progress-card'] .progress-card-lead")?.textContent ?? null,
    });
    const w = window as unknown as { __drawnCounts: typeof seen; __summaryToast?: SummaryToast };
    // Where the summary toast is drawn, beside the rows in view, in the frame it first shows.
    const box = (e: Element) => {
      const r = e.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    };
    const readSummaryToast = () => {
      const toast = [...document.querySelectorAll(".toast")].find((t) => t.textContent?.startsWith("批量转写完成"));
      if (!toast || w.__summaryToast) return;
      const rows = [...document.querySelectorAll(".cm-content .cm-line")].map(box).filter((r) => r.height > 0 && r.y < window.innerHeight);
      w.__summaryToast = { toast: box(toast), rows };
    };
    new MutationObserver(() => {
      const now = read();
      const last = seen.at(-1);
      if (!last || last.dialog !== now.dialog || last.card !== now.card) seen.push(now);
      readSummaryToast();
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    w.__drawnCounts = seen;
  });
}

const drawnCounts = () => page.evaluate(() => (window as unknown as { __drawnCounts: Drawn[] }).__drawnCounts);
type Box = { x: number; y: number; width: number; height: number };
type SummaryToast = { toast: Box; rows: Box[] };
const overlaps = (a: Box, b: Box) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

describe("a batch over a recording of three windows", () => {
  test("the batch dialog and the progress card count the same windows, never above three", async () => {
    await page.getByRole("tab", { name: "所有" }).click();
    await page.getByRole("button", { name: "展开文件列表" }).first().click();
    const batch = page.getByRole("toolbar", { name: "项目操作" }).getByRole("button", { name: /^批量转写/ });
    await expect.poll(() => batch.isEnabled(), ENGINE_WAIT).toBe(true);
    await recordCounts();
    await batch.click();

    const dialog = page.getByRole("dialog", { name: "批量转写" });
    await hold.reach(1);
    await dialog.getByText("转写中 · 窗 1/3 · 1 语段").waitFor({ timeout: 60_000 });
    await page.screenshot({ path: join(ARTIFACTS_DIR, "batch-window-count.png") });
    await hold.reach(2);
    await hold.release();
    await dialog.getByText("完成 1 · 跳过 0 · 失败 0").waitFor({ timeout: 60_000 });

    const running = (await drawnCounts()).filter((d) => d.dialog?.startsWith("转写中 · 窗 "));
    const pairs = running.map((d) => ({ dialog: /窗 (\d+\/\d+)/.exec(d.dialog!)?.[1], card: d.card === null ? null : /^第 (\d+\/\d+) 段$/.exec(d.card)?.[1] }));
    expect(pairs.filter((p) => p.card !== null).length).toBeGreaterThan(0);
    for (const p of pairs) {
      if (p.card !== null) expect(p.card).toBe(p.dialog);
      const [done, total] = p.dialog!.split("/").map(Number);
      expect(total).toBe(3);
      expect(done).toBeLessThanOrEqual(total);
    }
    const shown = pairs.map((p) => p.dialog);
    expect(shown).toContain("1/3");
    // The last window's count stands when the file is done: three of three, not four.
    expect(shown.at(-1)).toBe("3/3");
    expect(shown).toEqual([...shown].sort());

    const file = await invokeInPage<{ segments: { text: string }[] }>(page, "load_file", { fileId });
    expect(file.segments.map((s) => s.text)).toEqual(SCRIPTED.map((s) => s.text));

    // The summary toast takes its place above the list, clear of every row.
    await expect.poll(() => page.evaluate(() => (window as unknown as { __summaryToast?: SummaryToast }).__summaryToast ?? null), ENGINE_WAIT).not.toBeNull();
    const summary = await page.evaluate(() => (window as unknown as { __summaryToast: SummaryToast }).__summaryToast);
    expect(summary.rows.length).toBeGreaterThan(0);
    for (const row of summary.rows) expect(overlaps(summary.toast, row), `summary toast over the row at y=${row.y}`).toBe(false);
    expect(summary.toast.y + summary.toast.height).toBeLessThanOrEqual(summary.rows[0]!.y);
    expect(policyErrors).toEqual([]);
  }, 180_000);

  test("the finished batch ticks the checklist's 自动转录 step", async () => {
    await page.getByRole("dialog", { name: "批量转写" }).locator(".compact-dialog-footer").getByRole("button", { name: "关闭" }).click();
    await page.getByRole("navigation", { name: "主工作区" }).getByRole("button", { name: "主页" }).click();
    const checklist = page.getByRole("region", { name: "上手清单" });
    const step = checklist.locator("li.onboarding-step").filter({ has: page.locator(".onboarding-step-title", { hasText: "自动转录" }) });
    await expect.poll(() => step.getAttribute("class"), ENGINE_WAIT).toContain("onboarding-step-done");
    expect(await step.getByLabel("已完成").count()).toBe(1);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "batch-checklist.png") });
  }, 90_000);
});
