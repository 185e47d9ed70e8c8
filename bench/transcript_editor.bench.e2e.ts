// Typing on a long file in headless Chromium against `kerno --serve`: a 5,000-segment file open in
// the editor, keys typed into the editor and, alternately in blocks, into a bare text area added to
// the same page (the anchor: the wait for the next frame alone, with everything else the page runs).
// The first key of each block (in the editor it turns the autosave status to "pending") is timed with
// the blocking probes for a while after it, the bare text area's first key being its anchor; after each
// editor block the autosave runs, and the longest stretch it blocks the page is measured against one
// frame.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { test } from "vitest";
import { launchChromium, startKernoServe } from "../frontend/tests/e2e/harness";
import { srtOf } from "../frontend/tests/e2e/srtFixture";
import { invokeInPage, openFileFromLedger, openWorkspacePage } from "../frontend/tests/e2e/workspacePage";
import { median, ms, percentile, profiledStep, startBlockingProbes, stopBlockingProbes } from "./pageBenchSupport";

const SEGMENTS = 5000;
const BLOCKS = 7;
const KEYS_PER_BLOCK = 50;
// Pauses between keys, in turn: bursts and the short pauses in which the text bridge hands the line
// to the list.
const KEY_GAPS_MS = [25, 40, 80, 150];
// How long the probes watch after a block's first key: past the text bridge (48 ms) and the unsaved
// draft's delay (250 ms).
const FIRST_KEY_WATCH_MS = 400;

type KeyWindow = { __keyPaint: Record<string, number[]>; __longTasks: Record<string, number[]>; __phase: string };

async function installKeyProbe(page: Page) {
  await page.evaluate(() => {
    const w = window as unknown as KeyWindow;
    w.__keyPaint = { editor: [], bare: [] };
    w.__longTasks = { editor: [], bare: [] };
    w.__phase = "";
    // From the key event's time stamp to a task queued by the first animation frame after it, so the
    // figure includes the wait for that frame and its style, layout and paint.
    document.addEventListener(
      "keydown",
      (e) => {
        const phase = w.__phase;
        if (!phase) return;
        const start = e.timeStamp;
        requestAnimationFrame(() => setTimeout(() => w.__keyPaint[phase].push(performance.now() - start), 0));
      },
      true,
    );
    new PerformanceObserver((list) => {
      if (w.__phase) for (const e of list.getEntries()) w.__longTasks[w.__phase].push(e.duration);
    }).observe({ type: "longtask" });
    const bare = document.createElement("textarea");
    bare.id = "bench-bare-textarea";
    bare.setAttribute("style", "position:fixed;right:8px;bottom:8px;width:240px;height:60px;z-index:99999");
    document.body.appendChild(bare);
  });
}

type Blocking = { longestBlockMs: number; longestFrameMs: number };

// The block's keys; the first one under the blocking probes, which it answers.
async function typeBlock(page: Page, phase: "editor" | "bare"): Promise<Blocking> {
  await page.evaluate((p) => void ((window as unknown as KeyWindow).__phase = p), phase);
  await startBlockingProbes(page);
  await page.keyboard.press("a");
  await page.waitForTimeout(FIRST_KEY_WATCH_MS);
  const firstKey = await stopBlockingProbes(page);
  for (let i = 1; i < KEYS_PER_BLOCK; i += 1) {
    await page.keyboard.press("a");
    await page.waitForTimeout(KEY_GAPS_MS[i % KEY_GAPS_MS.length]);
  }
  await page.waitForTimeout(100);
  await page.evaluate(() => void ((window as unknown as KeyWindow).__phase = ""));
  return firstKey;
}

const autoSaveStatus = (page: Page) => page.evaluate(() => window.__KERNO_TEST_EDITOR__?.autoSaveStatus() ?? null);

async function waitForStatus(page: Page, wanted: string) {
  const end = Date.now() + 120_000;
  while ((await autoSaveStatus(page)) !== wanted) {
    if (Date.now() > end) throw new Error(`autosave status stayed ${await autoSaveStatus(page)}, wanted ${wanted}`);
    await page.waitForTimeout(20);
  }
}

test("transcript editor: typing and autosave on a long file", { timeout: 900_000 }, async () => {
  const workDir = await mkdtemp(join(tmpdir(), "kerno-bench-editor-"));
  const kerno = await startKernoServe();
  const browser = await launchChromium();
  try {
    const page = await openWorkspacePage(browser.context, kerno.url, [], async (p) => void (await p.addInitScript(() => void (window.__KERNO_TEST_HOOKS__ = true))));
    const srt = srtOf(Array.from({ length: SEGMENTS }, (_, i) => `这是第${i + 1}条语段的正文，用来衡量编辑器的打开与输入速度。`), 2);
    const path = join(workDir, "五千语段.srt");
    await writeFile(path, srt);
    const project = await invokeInPage<{ files: { name: string }[] }>(page, "create_project_from_text", { name: "基准", srcPath: path });
    await page.reload();
    await page.getByRole("heading", { name: "欢迎回来" }).waitFor();
    await openFileFromLedger(page, project.files[0].name);
    await waitForStatus(page, "saved");
    await installKeyProbe(page);
    const line = page.locator(".cm-content .cm-line").nth(2);
    await line.click();
    await page.keyboard.press("End");

    const saves: Blocking[] = [];
    const firstKeys: Record<"editor" | "bare", Blocking[]> = { editor: [], bare: [] };
    for (let block = 0; block < BLOCKS; block += 1) {
      await page.locator("#bench-bare-textarea").focus();
      firstKeys.bare.push(await typeBlock(page, "bare"));
      await page.locator(".cm-content").focus();
      firstKeys.editor.push(await typeBlock(page, "editor"));
      // The autosave of what was typed: from the end of typing (the status is "pending") to "saved".
      await startBlockingProbes(page);
      await waitForStatus(page, "saved");
      saves.push(await stopBlockingProbes(page));
    }
    const { __keyPaint: keys, __longTasks: longTasks } = await page.evaluate(() => {
      const w = window as unknown as KeyWindow;
      return { __keyPaint: w.__keyPaint, __longTasks: w.__longTasks };
    });

    console.log(`transcript editor, ${SEGMENTS} segments (headless Chromium 1280 x 800, kerno --serve), ${BLOCKS} alternating blocks of ${KEYS_PER_BLOCK} keys`);
    for (const [label, m] of [["editor", keys.editor], ["bare text area, same page (anchor)", keys.bare]] as const) {
      console.log(`  key to next frame, ${label}: p50 ${ms(percentile(m, 50))}, p95 ${ms(percentile(m, 95))}, p99 ${ms(percentile(m, 99))}, max ${ms(Math.max(...m))} over ${m.length} keys`);
    }
    console.log(`  the editor over the anchor: p50 +${ms(percentile(keys.editor, 50) - percentile(keys.bare, 50))}, p95 +${ms(percentile(keys.editor, 95) - percentile(keys.bare, 95))}`);
    for (const [label, t] of [["editor", longTasks.editor], ["bare text area", longTasks.bare]] as const) {
      console.log(`  long tasks (> 50 ms) while typing, ${label}: ${t.length}, longest ${ms(Math.max(0, ...t))}`);
    }
    const blocking = (label: string, b: Blocking[]) =>
      `${label}: longest main-thread block median ${ms(median(b.map((s) => s.longestBlockMs)))}, worst ${ms(Math.max(...b.map((s) => s.longestBlockMs)))}; longest frame median ${ms(median(b.map((s) => s.longestFrameMs)))}, worst ${ms(Math.max(...b.map((s) => s.longestFrameMs)))}`;
    console.log(`  first key of a block and the ${FIRST_KEY_WATCH_MS} ms after it (in the editor the status turns "pending"):`);
    console.log(`    ${blocking("editor", firstKeys.editor)}`);
    console.log(`    ${blocking("bare text area, same page (anchor)", firstKeys.bare)}`);
    console.log(
      `  autosave of the typed text (${saves.length} saves): longest main-thread block median ${ms(median(saves.map((s) => s.longestBlockMs)))}, worst ${ms(Math.max(...saves.map((s) => s.longestBlockMs)))}; longest frame median ${ms(median(saves.map((s) => s.longestFrameMs)))}, worst ${ms(Math.max(...saves.map((s) => s.longestFrameMs)))} (one 60 Hz frame = 16.7 ms)`,
    );
    await waitForStatus(page, "saved");
    await profiledStep(page, "the first key after a save (the status turns \"pending\")", async () => {
      await page.keyboard.press("a");
      await page.waitForTimeout(FIRST_KEY_WATCH_MS);
    });
    await profiledStep(page, "one block of typing and its autosave", async () => {
      await typeBlock(page, "editor");
      await waitForStatus(page, "saved");
    });
  } finally {
    await browser.close();
    await kerno.stop();
    await rm(workDir, { recursive: true, force: true });
  }
});
