// Transcript editor figures in headless Chromium against `kerno --serve`: a 5,000-segment file, the
// time from the ledger click to the first painted lines, and keystroke-to-paint while typing.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "vitest";
import { launchChromium, startKernoServe } from "../frontend/tests/e2e/harness";
import { srtOf } from "../frontend/tests/e2e/srtFixture";
import { invokeInPage, openWorkspacePage } from "../frontend/tests/e2e/workspacePage";

const SEGMENTS = 5000;
const OPEN_RUNS = 5;
const KEYSTROKES = 300;

const percentile = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
const ms = (v: number) => `${v.toFixed(1)} ms`;

// Presses KEYSTROKES keys into `selector`; for each, the time from the key event's time stamp to a
// task queued by the first animation frame after it, so the figure includes the wait for that frame
// and its style, layout and paint.
async function typeAndMeasure(page: import("playwright-core").Page, selector: string): Promise<number[]> {
  await page.evaluate((sel) => {
    const w = window as unknown as { __keyPaint: number[] };
    w.__keyPaint = [];
    document.querySelector(sel)!.addEventListener(
      "keydown",
      (e) => {
        const start = e.timeStamp;
        requestAnimationFrame(() => setTimeout(() => w.__keyPaint.push(performance.now() - start), 0));
      },
      true,
    );
  }, selector);
  for (let i = 0; i < KEYSTROKES; i += 1) {
    await page.keyboard.press("a");
    await page.waitForTimeout(25);
  }
  await page.waitForTimeout(100);
  return page.evaluate(() => (window as unknown as { __keyPaint: number[] }).__keyPaint);
}

test("transcript editor: open and typing", { timeout: 600_000 }, async () => {
  const workDir = await mkdtemp(join(tmpdir(), "kerno-bench-editor-"));
  const kerno = await startKernoServe();
  const browser = await launchChromium();
  try {
    const page = await openWorkspacePage(browser.context, kerno.url, []);
    const srt = srtOf(Array.from({ length: SEGMENTS }, (_, i) => `这是第${i + 1}条语段的正文，用来衡量编辑器的打开与输入速度。`), 2);
    const path = join(workDir, "五千语段.srt");
    await writeFile(path, srt);
    const project = await invokeInPage<{ files: { name: string }[] }>(page, "create_project_from_text", { name: "基准", srcPath: path });
    const fileName = project.files[0].name;

    const opens: number[] = [];
    for (let run = 0; run < OPEN_RUNS; run += 1) {
      await page.reload();
      await page.getByRole("heading", { name: "欢迎回来" }).waitFor();
      const row = page.getByRole("list", { name: "最近文件" }).getByRole("listitem").filter({ hasText: fileName });
      await row.waitFor();
      // From just before the click to the frame after the first editor lines exist.
      await page.evaluate(() => void ((window as unknown as { __benchT0: number }).__benchT0 = performance.now()));
      await row.click();
      opens.push(
        await page.evaluate(
          () =>
            new Promise<number>((resolve) => {
              const t0 = (window as unknown as { __benchT0: number }).__benchT0;
              const poll = () => {
                if (document.querySelector(".cm-content .cm-line")) requestAnimationFrame(() => resolve(performance.now() - t0));
                else requestAnimationFrame(poll);
              };
              poll();
            }),
        ),
      );
    }

    await page.locator(".cm-content .cm-line").nth(2).click();
    await page.locator(".cm-content .cm-line").nth(2).click();
    await page.keyboard.press("End");
    const editor = await typeAndMeasure(page, ".cm-content");

    // The same measure on a bare text area in the same browser: the wait for the next frame alone.
    await page.setContent("<textarea id='bare' style='width:600px;height:200px'></textarea>");
    await page.locator("#bare").click();
    const bare = await typeAndMeasure(page, "#bare");

    console.log(`transcript editor, ${SEGMENTS} segments (headless Chromium, kerno --serve)`);
    console.log(`  open to first painted lines: median ${ms(percentile(opens, 50))}, max ${ms(Math.max(...opens))} over ${OPEN_RUNS} opens`);
    for (const [label, m] of [["editor", editor], ["bare text area", bare]] as const) {
      console.log(`  keystroke to paint, ${label}: median ${ms(percentile(m, 50))}, p95 ${ms(percentile(m, 95))}, max ${ms(Math.max(...m))} over ${m.length} keys`);
    }
    console.log(`  the editor over the bare text area: median +${ms(percentile(editor, 50) - percentile(bare, 50))}, p95 +${ms(percentile(editor, 95) - percentile(bare, 95))} (one 60 Hz frame = 16.7 ms)`);
  } finally {
    await browser.close();
    await kerno.stop();
    await rm(workDir, { recursive: true, force: true });
  }
});
