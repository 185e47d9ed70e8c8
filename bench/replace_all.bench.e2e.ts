// Replace-all preview in headless Chromium against `kerno --serve`: a 5,000-segment file with one
// match per segment; the time from the click event on "全部替换…" to the frame after the preview's
// rows exist. The anchor, measured alternately in the same page: the plain string replacement of the
// same 5,000 texts (String.prototype.replaceAll over the list).
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "vitest";
import { launchChromium, startKernoServe } from "../frontend/tests/e2e/harness";
import { srtOf } from "../frontend/tests/e2e/srtFixture";
import { invokeInPage, openFileFromLedger, openWorkspacePage } from "../frontend/tests/e2e/workspacePage";

const SEGMENTS = 5000;
const RUNS = Number(process.env.KERNO_BENCH_RUNS ?? 5);
const QUERY = "语段";
const REPLACEMENT = "片段";

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (v: number) => `${v.toFixed(1)} ms`;

test("replace all: preview of 5,000 matches", { timeout: 900_000 }, async () => {
  const workDir = await mkdtemp(join(tmpdir(), "kerno-bench-replace-"));
  const kerno = await startKernoServe();
  const browser = await launchChromium();
  try {
    const page = await openWorkspacePage(browser.context, kerno.url, []);
    const texts = Array.from({ length: SEGMENTS }, (_, i) => `这是第${i + 1}条${QUERY}的正文，用来衡量全部替换的预览。`);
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
    console.log(`  anchor (String.replaceAll over the same texts): median ${ms(median(anchor))}, max ${ms(Math.max(...anchor))}`);
    console.log(`  click on 全部替换… to the preview's first frame: median ${ms(median(preview))}, max ${ms(Math.max(...preview))}`);
  } finally {
    await browser.close();
    await kerno.stop();
    await rm(workDir, { recursive: true, force: true });
  }
});
