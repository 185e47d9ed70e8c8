// Waveform scrolling in headless Chromium against `kerno --serve`: a three-hour recording with
// 3,000 segments at the highest zoom, scrolled by the wheel frame after frame; the figure is the
// time between animation frames while the peaks, band and ruler canvases follow.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "vitest";
import type { SegmentDto } from "../frontend/src/ipc/projectTypes";
import { launchChromium, startKernoServe } from "../frontend/tests/e2e/harness";
import { toneWav } from "../frontend/tests/e2e/wavFixture";
import { invokeInPage, openWorkspacePage } from "../frontend/tests/e2e/workspacePage";

const DURATION_SEC = 3 * 3600;
const SEGMENTS = 3000;
const WHEEL_STEPS = 600;

const percentile = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
const ms = (v: number) => `${v.toFixed(1)} ms`;

test("waveform: scrolling a three-hour recording at the highest zoom", { timeout: 900_000 }, async () => {
  const workDir = await mkdtemp(join(tmpdir(), "kerno-bench-waveform-"));
  const kerno = await startKernoServe();
  const browser = await launchChromium();
  try {
    const page = await openWorkspacePage(browser.context, kerno.url, []);
    const path = join(workDir, "三小时.wav");
    await writeFile(path, toneWav(DURATION_SEC, 8000));
    const project = await invokeInPage<{ files: { id: string; name: string }[] }>(page, "project_create_from_audio", { name: "波形基准", srcPath: path });
    const file = project.files[0];
    const span = DURATION_SEC / SEGMENTS;
    const segments: SegmentDto[] = Array.from({ length: SEGMENTS }, (_, i) => ({
      uid: null,
      idx: i,
      start_sec: i * span,
      end_sec: (i + 1) * span - (i % 3 === 0 ? 0.4 : 0),
      text: `第${i + 1}句`,
      confidence: null,
      low_confidence: i % 7 === 0,
      detail: null,
      kind: "speech",
      text_stage: "manual_transcribe",
      frozen: i % 50 === 0,
    }));
    await invokeInPage(page, "file_save_segments", { fileId: file.id, segments, countHits: false, explicitPairs: [], learnBaselineTexts: [] });
    await page.evaluate(() => window.localStorage.setItem("kerno.p1.waveformPxPerSec", "480"));
    await page.reload();
    await page.getByRole("heading", { name: "欢迎回来" }).waitFor();
    await page.getByRole("list", { name: "最近文件" }).getByRole("listitem").filter({ hasText: file.name }).click();
    await page.getByText("波形就绪", { exact: true }).waitFor({ timeout: 600_000 });
    const tier = page.locator(".waveform-tier-scroll");
    const box = (await tier.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + 60);
    await page.evaluate(() => {
      const w = window as unknown as { __frames: number[]; __last: number };
      w.__frames = [];
      w.__last = performance.now();
      const tick = (t: number) => {
        w.__frames.push(t - w.__last);
        w.__last = t;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    for (let i = 0; i < WHEEL_STEPS; i += 1) await page.mouse.wheel(0, 120);
    const frames = await page.evaluate(() => (window as unknown as { __frames: number[] }).__frames.slice(2));
    const width = await page.locator(".waveform-timeline-shell").evaluate((el) => Math.round(el.getBoundingClientRect().width));

    console.log(`waveform scroll, ${DURATION_SEC} s recording, ${SEGMENTS} segments, timeline ${width} px (headless Chromium, kerno --serve)`);
    console.log(
      `  frame time while wheel-scrolling: median ${ms(percentile(frames, 50))}, p95 ${ms(percentile(frames, 95))}, max ${ms(Math.max(...frames))} over ${frames.length} frames (one 60 Hz frame = 16.7 ms)`,
    );
  } finally {
    await browser.close();
    await kerno.stop();
    await rm(workDir, { recursive: true, force: true });
  }
});
