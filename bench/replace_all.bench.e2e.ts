// Replace-all in headless Chromium against `kerno --serve`, on files with one match per segment:
// - the preview of 5,000 matches: the time from the click event on "全部替换…" to the frame after the
//   preview's rows exist;
// - applying 5,000 and 10,000 matches: from the click on "确认替换并保存" to the frame whose rows show
//   the replacement, and to the panel closed after the save (`replace_all_page_driver.js`, the same
//   in-page driver as the window benchmark).
// The anchor, measured alternately in the same page: the plain string replacement of the same texts
// (String.prototype.replaceAll over the list).
import { readFile, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "vitest";
import { launchChromium, startKernoServe } from "../frontend/tests/e2e/harness";
import { median, medianAndRange, ms, profiledStep } from "./pageBenchSupport";
import { srtOf } from "../frontend/tests/e2e/srtFixture";
import { invokeInPage, openFileFromLedger, openWorkspacePage } from "../frontend/tests/e2e/workspacePage";

const SEGMENTS = 5000;
const RUNS = Number(process.env.KERNO_BENCH_RUNS ?? 5);
const QUERY = "语段";
const REPLACEMENT = "片段";

const benchTexts = (count: number) => Array.from({ length: count }, (_, i) => `这是第${i + 1}条${QUERY}的正文，用来衡量全部替换的预览。`);
const DRIVER = join(dirname(fileURLToPath(import.meta.url)), "replace_all_page_driver.js");
type ApplyFigures = { matches: number; anchor: number[]; shown: number[]; saved: number[]; longestFrame: number[] };
// The in-page driver's functions (`replace_all_page_driver.js`, evaluated in the page).
declare function replaceAllBenchPrepare(from: string, to: string, count: number): Promise<void>;
declare function replaceAllBenchConfirm(from: string, to: string, untilShown?: boolean): Promise<{ shown: number; saved: number | null; longestFrame: number }>;
declare function replaceAllApplyBench(config: { runs: number; texts: string[]; query: string; replacement: string }): Promise<ApplyFigures>;

test("replace all: preview of 5,000 matches", { timeout: 900_000 }, async () => {
  const workDir = await mkdtemp(join(tmpdir(), "kerno-bench-replace-"));
  const kerno = await startKernoServe();
  const browser = await launchChromium();
  try {
    const page = await openWorkspacePage(browser.context, kerno.url, []);
    const texts = benchTexts(SEGMENTS);
    const path = join(workDir, "五千语段.srt");
    await writeFile(path, srtOf(texts, 2));
    const project = await invokeInPage<{ files: { name: string }[] }>(page, "create_project_from_text", { name: "替换基准", srcPath: path });
    await page.reload();
    await page.getByRole("heading", { name: "欢迎回来" }).waitFor();
    await openFileFromLedger(page, project.files[0].name);

    // The panel with its 5,000 matches, searched once; each run opens the preview from it and
    // goes back.
    await page.locator(".cm-content .cm-line").first().click();
    await page.keyboard.press("Control+f");
    await page.locator("#find-replace-find-input").fill(QUERY);
    await page.locator("#find-replace-replace-input").fill(REPLACEMENT);
    await page.locator("#find-replace-v2").getByRole("button", { name: "查找", exact: true }).click();
    await page.getByText(`第 1/${SEGMENTS} 处`, { exact: false }).waitFor({ timeout: 120_000 });
    const button = page.locator("#find-replace-v2").getByRole("button", { name: "全部替换…" });

    const anchor: number[] = [];
    const preview: number[] = [];
    for (let run = 0; run < RUNS; run += 1) {
      // Anchor: the same texts replaced as plain strings.
      anchor.push(
        await page.evaluate(
          ([list, q, r]) => {
            const t0 = performance.now();
            const out = list.map((t) => t.replaceAll(q, r));
            const t1 = performance.now();
            return out.length === list.length ? t1 - t0 : Number.NaN;
          },
          [texts, QUERY, REPLACEMENT] as const,
        ),
      );
      // Program: from the click event itself, so the driver's search for the button does not count.
      await button.waitFor();
      await page.evaluate(() =>
        document.addEventListener("click", (e) => void ((window as unknown as { __benchT0: number }).__benchT0 = e.timeStamp), { capture: true, once: true }),
      );
      await button.click();
      preview.push(
        await page.evaluate(
          () =>
            new Promise<number>((resolve) => {
              const t0 = (window as unknown as { __benchT0: number }).__benchT0;
              const poll = () => {
                if (document.querySelector("#find-replace-v2-preview .floating-segment-item")) requestAnimationFrame(() => resolve(performance.now() - t0));
                else requestAnimationFrame(poll);
              };
              poll();
            }),
        ),
      );
      await page.locator("#find-replace-v2-preview").getByRole("button", { name: "返回", exact: true }).click();
    }

    console.log(`replace-all preview, ${SEGMENTS} matches in ${SEGMENTS} segments (headless Chromium, kerno --serve), ${RUNS} runs alternated`);
    console.log(`  anchor (String.replaceAll over the same texts): ${medianAndRange(anchor)}`);
    console.log(`  click on 全部替换… to the preview's first frame: ${medianAndRange(preview)}`);
  } finally {
    await browser.close();
    await kerno.stop();
    await rm(workDir, { recursive: true, force: true });
  }
});

test.each([5000, 10000])("replace all: applying %i matches", { timeout: 1_800_000 }, async (count) => {
  const workDir = await mkdtemp(join(tmpdir(), "kerno-bench-replace-apply-"));
  const kerno = await startKernoServe();
  const browser = await launchChromium();
  try {
    const page = await openWorkspacePage(browser.context, kerno.url, []);
    const texts = benchTexts(count);
    const path = join(workDir, "替换语段.srt");
    await writeFile(path, srtOf(texts, 2));
    const project = await invokeInPage<{ files: { name: string }[] }>(page, "create_project_from_text", { name: "替换基准", srcPath: path });
    await page.reload();
    await page.getByRole("heading", { name: "欢迎回来" }).waitFor();
    await openFileFromLedger(page, project.files[0].name);
    await page.locator(".cm-content .cm-line").first().waitFor();
    const driver = await readFile(DRIVER, "utf8");
    await page.evaluate(`${driver}\nObject.assign(window, { replaceAllBenchPrepare, replaceAllBenchConfirm, replaceAllApplyBench }); 0`);
    // With KERNO_BENCH_PROFILE=1, one extra run first under the profiler, from the confirm to the rows shown.
    if (process.env.KERNO_BENCH_PROFILE === "1") {
      await page.evaluate(([q, r, n]) => replaceAllBenchPrepare(q, r, n), [QUERY, REPLACEMENT, count] as const);
      await profiledStep(page, `applying ${count} matches, confirm to the rows shown`, () => page.evaluate(([q, r]) => replaceAllBenchConfirm(q, r, true), [QUERY, REPLACEMENT] as const));
      await page.locator("#find-replace-v2-preview").waitFor({ state: "detached", timeout: 120_000 });
      await page.evaluate(([q, r, n]) => replaceAllBenchPrepare(q, r, n).then(() => replaceAllBenchConfirm(q, r)), [REPLACEMENT, QUERY, count] as const);
    }
    const figures = (await page.evaluate((config) => replaceAllApplyBench(config), { runs: RUNS, texts, query: QUERY, replacement: REPLACEMENT })) as ApplyFigures;
    const list = (values: number[]) => values.map((v) => v.toFixed(0)).join(", ");
    console.log(`replace-all apply, ${figures.matches} matches in ${count} segments (headless Chromium, kerno --serve), ${RUNS} runs alternated`);
    console.log(`  anchor (String.replaceAll over the same texts): ${medianAndRange(figures.anchor)}`);
    console.log(`  confirm to the replaced rows shown: median ${ms(median(figures.shown))} (each ${list(figures.shown)} ms)`);
    console.log(`  confirm to the panel closed after the save: median ${ms(median(figures.saved))} (each ${list(figures.saved)} ms)`);
    console.log(`  longest frame meanwhile: median ${ms(median(figures.longestFrame))} (each ${list(figures.longestFrame)} ms)`);
  } finally {
    await browser.close();
    await kerno.stop();
    await rm(workDir, { recursive: true, force: true });
  }
});
