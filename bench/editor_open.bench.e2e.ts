// Opening long files in headless Chromium against `kerno --serve`: a 5,000-segment text file and a
// three-hour recording with 5,000 segments and cached peaks. Anchor, alternated with each open in
// the same run: the "load_file" round trip of the same file to /ipc (fetch, text, JSON.parse).
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { test } from "vitest";
import { segmentFixture } from "../frontend/src/test/fixtures";
import { launchChromium, startKernoServe } from "../frontend/tests/e2e/harness";
import { srtOf } from "../frontend/tests/e2e/srtFixture";
import { toneWav } from "../frontend/tests/e2e/wavFixture";
import { invokeInPage, openWorkspacePage } from "../frontend/tests/e2e/workspacePage";
import { median, ms, profiledStep } from "./pageBenchSupport";

const SEGMENTS = 5000;
const RECORDING_SEC = 3 * 3600;
const PAIRS = 7;

const segmentText = (i: number) => `这是第${i + 1}条语段的正文，用来衡量编辑器的打开与输入速度。`;

// Times from the click event the row received (its time stamp), which the driver's click reaches
// some tens of milliseconds after it is asked for (scrolling, stability checks, input events);
// `marks` are the page's requests ("project_load", "load_file" and the peak files) from the same
// click.
type OpenFigures = { rowsMs: number; waveMs: number | null; longTasksMs: number; clickLagMs: number; marks: Record<string, number> };

async function backToWelcome(page: Page) {
  await page.reload();
  await page.getByRole("heading", { name: "欢迎回来" }).waitFor();
}

type BenchWindow = { __benchT0: number; __benchClick: number | null; __longTasks: number; __benchMarks: Record<string, number> };

// From the click event on the ledger row to the animation frame after the first editor lines exist
// and, with audio, after the peaks canvas first holds a drawn column in the viewport's middle; long
// tasks (over 50 ms) of the page summed over the same span.
async function openAndMeasure(page: Page, fileId: string, withWave: boolean): Promise<OpenFigures> {
  const row = page.getByRole("list", { name: "最近文件" }).locator(`[data-file-id="${fileId}"]`);
  await row.waitFor();
  await page.evaluate(() => {
    const w = window as unknown as BenchWindow;
    w.__longTasks = 0;
    w.__benchClick = null;
    w.__benchMarks = {};
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (e.startTime >= w.__benchT0) w.__longTasks += e.duration;
    }).observe({ type: "longtask" });
    const mark = (name: string, last = false) => {
      if (w.__benchClick !== null && (last || !(name in w.__benchMarks))) w.__benchMarks[name] = performance.now() - w.__benchClick;
    };
    // The event's time stamp is when the input arrived; the page's thread may get to it later.
    window.addEventListener(
      "click",
      (e) => {
        w.__benchClick ??= e.timeStamp;
        mark("click_dispatched");
      },
      { capture: true, once: true },
    );
    const pageFetch = window.fetch.bind(window);
    // Sent: when the page calls fetch (the call itself takes a while with DevTools attached);
    // answered: when the answer's head is in.
    window.fetch = (input, init) => {
      const url = String(input instanceof Request ? input.url : input);
      const cmd = url.endsWith("/ipc") && typeof init?.body === "string" ? /^\{"cmd":"([a-z_]+)"/.exec(init.body)?.[1] : undefined;
      const marked = cmd === "project_load" || cmd === "load_file" || cmd === "ensure_waveform_peaks";
      if (marked) mark(`${cmd}_sent`);
      else if (url.includes(".dat")) mark("peaks_requested");
      const answer = pageFetch(input, init);
      if (marked) void answer.then(() => mark(`${cmd}_answered`));
      else if (url.includes(".dat"))
        void answer.then(() => {
          mark("peaks_first_fetched");
          mark("peaks_last_fetched", true);
        });
      return answer;
    };
    w.__benchT0 = performance.now();
  });
  await row.click();
  return page.evaluate(
    (wave) =>
      new Promise<OpenFigures>((resolve) => {
        const w = window as unknown as BenchWindow;
        const t0 = w.__benchClick ?? w.__benchT0;
        let rowsMs: number | null = null;
        const waveDrawn = () => {
          const canvas = document.querySelector<HTMLCanvasElement>(".waveform-viewport-peaks-canvas");
          if (!canvas || canvas.width < 2 || canvas.height < 2) return false;
          const shell = canvas.parentElement!.getBoundingClientRect();
          const scroller = document.querySelector(".waveform-tier-scroll")?.getBoundingClientRect();
          const x = Math.floor(((scroller ? scroller.left + scroller.width / 2 : shell.left) - shell.left) * (canvas.width / Math.max(1, shell.width)));
          const column = canvas.getContext("2d")!.getImageData(Math.min(canvas.width - 1, Math.max(0, x)), 0, 1, canvas.height).data;
          for (let i = 3; i < column.length; i += 4) if (column[i] !== 0) return true;
          return false;
        };
        const poll = () => {
          const now = performance.now();
          if (rowsMs === null && document.querySelector(".cm-content .cm-line")) rowsMs = now - t0;
          if (rowsMs !== null && (!wave || waveDrawn())) {
            requestAnimationFrame(() => {
              const end = performance.now() - t0;
              // Long tasks are reported after they end; one more turn lets the last one arrive.
              setTimeout(
                () => resolve({ rowsMs: wave ? rowsMs! : end, waveMs: wave ? end : null, longTasksMs: w.__longTasks, clickLagMs: t0 - w.__benchT0, marks: w.__benchMarks }),
                0,
              );
            });
          } else requestAnimationFrame(poll);
        };
        poll();
      }),
    withWave,
  );
}

// The anchor does not go through the page's own bridge code (which reads long answers in slices):
// one POST of the command to /ipc with the page's token, the whole answer read as text and parsed.
async function loadFileRoundTrip(page: Page, fileId: string, token: string): Promise<number> {
  return page.evaluate(
    async ([id, tok]) => {
      const t0 = performance.now();
      const response = await fetch("/ipc", {
        method: "POST",
        headers: { "content-type": "application/json", "x-kerno-token": tok },
        body: JSON.stringify({ cmd: "load_file", args: { fileId: id } }),
        credentials: "omit",
      });
      const envelope = JSON.parse(await response.text()) as { ok: boolean };
      if (!envelope.ok) throw new Error("load_file failed");
      return performance.now() - t0;
    },
    [fileId, token] as const,
  );
}

test("opening long files: first rows and waveform against the load_file round trip", { timeout: 1_800_000 }, async () => {
  const workDir = await mkdtemp(join(tmpdir(), "kerno-bench-open-"));
  const kerno = await startKernoServe();
  const browser = await launchChromium();
  try {
    const page = await openWorkspacePage(browser.context, kerno.url, []);
    const srtPath = join(workDir, "五千语段.srt");
    await writeFile(srtPath, srtOf(Array.from({ length: SEGMENTS }, (_, i) => segmentText(i)), 2));
    const textFile = (await invokeInPage<{ files: { id: string; name: string }[] }>(page, "create_project_from_text", { name: "打开基准", srcPath: srtPath })).files[0];

    const wavPath = join(workDir, "三小时录音.wav");
    await writeFile(wavPath, toneWav(RECORDING_SEC, 8000));
    const audioFile = (await invokeInPage<{ files: { id: string; name: string }[] }>(page, "project_create_from_audio", { name: "长录音基准", srcPath: wavPath })).files[0];
    const span = RECORDING_SEC / SEGMENTS;
    const segments = Array.from({ length: SEGMENTS }, (_, i) => segmentFixture(null, i * span, (i + 1) * span - 0.2, { idx: i, text: segmentText(i) }));
    await invokeInPage(page, "file_save_segments", { fileId: audioFile.id, segments, countHits: false, explicitPairs: [], learnBaselineTexts: [] });
    // The first open generates the peaks; every measured open finds them cached.
    await backToWelcome(page);
    await page.getByRole("list", { name: "最近文件" }).locator(`[data-file-id="${audioFile.id}"]`).click();
    await page.getByText("波形就绪", { exact: true }).waitFor({ timeout: 900_000 });

    const cases = [
      { label: `text file, ${SEGMENTS} segments`, file: textFile, wave: false },
      { label: `${RECORDING_SEC / 3600} h recording, ${SEGMENTS} segments, cached peaks`, file: audioFile, wave: true },
    ];
    console.log(`opening long files (headless Chromium 1280 x 800, kerno --serve), ${PAIRS} pairs each`);
    for (const c of cases) {
      const anchor: number[] = [];
      const opens: OpenFigures[] = [];
      for (let pair = 0; pair < PAIRS; pair += 1) {
        await backToWelcome(page);
        anchor.push(await loadFileRoundTrip(page, c.file.id, kerno.token));
        await backToWelcome(page);
        opens.push(await openAndMeasure(page, c.file.id, c.wave));
      }
      const rows = opens.map((o) => o.rowsMs);
      console.log(`  ${c.label}`);
      console.log(`    anchor: load_file round trip (fetch, text, JSON.parse): median ${ms(median(anchor))} (${anchor.map((v) => v.toFixed(0)).join(", ")})`);
      console.log(`    click event to first rows: median ${ms(median(rows))} (${rows.map((v) => v.toFixed(0)).join(", ")}), ratio ${(median(rows) / median(anchor)).toFixed(2)}`);
      if (c.wave) {
        const waves = opens.map((o) => o.waveMs!);
        console.log(`    click event to rows and waveform drawn: median ${ms(median(waves))} (${waves.map((v) => v.toFixed(0)).join(", ")})`);
      }
      console.log(`    long tasks (> 50 ms) meanwhile: median ${ms(median(opens.map((o) => o.longTasksMs)))}`);
      console.log(`    the driver's click to the click event: median ${ms(median(opens.map((o) => o.clickLagMs)))}`);
      const markNames = [...new Set(opens.flatMap((o) => Object.keys(o.marks)))];
      for (const name of markNames) {
        const at = opens.map((o) => o.marks[name]).filter((v) => v !== undefined);
        console.log(`    ${name}: median ${ms(median(at))} from the click (${at.map((v) => v.toFixed(0)).join(", ")})`);
      }
      await backToWelcome(page);
      await profiledStep(page, `one open of the ${c.label}`, () => openAndMeasure(page, c.file.id, c.wave));
    }
  } finally {
    await browser.close();
    await kerno.stop();
    await rm(workDir, { recursive: true, force: true });
  }
});
