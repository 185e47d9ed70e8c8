// The editor's waveform pane against a real `kerno --serve`: opening a recording has the backend
// generate its peak levels, and the page reads them through the asset route without a failed request.
// The stored zoom decides which fine level the peaks canvas needs: 300 px/s reads level 3, 56 px/s level 2.
// Levels are written one after another, so which coarse levels a first opening finds on disk is a
// matter of timing; a recording whose peaks are all written reads exactly levels 0 and 1 and its fine level.
// The pane tells the user while peaks are prepared (the widget waits for them); the pane's height is dragged at its bottom edge
// and kept; a file with a saved view reopens with its zoom, its segment selected in the transcript
// and centred on the waveform.
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { toneWav } from "./wavFixture";
import type { SegmentDto } from "../../src/ipc/projectTypes";
import type { WaveformPeaksStatus } from "../../src/ipc/waveformPeaksApi";
import { invokeInPage, openWorkspacePage, recentFileButton, waitForWelcome } from "./workspacePage";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
let fileName: string;
let talk: { id: string; name: string };
let longTalk: { id: string; name: string };
const policyErrors: string[] = [];
const failed: string[] = [];
const levelReads: string[] = [];

type Detail = { id: string; files: { id: string; name: string }[] };

async function openRecording(zoom: string, name = fileName, beforeOpen?: () => Promise<void>): Promise<void> {
  await page.evaluate((z) => window.localStorage.setItem("kerno.p1.waveformPxPerSec", z), zoom);
  await page.reload();
  await waitForWelcome(page);
  await beforeOpen?.();
  await recentFileButton(page, name).click();
  await page.getByRole("region", { name: "波形" }).waitFor();
}

const footerCentre = () => page.locator(".editor-status-footer-centre");
const paneHeight = () => page.locator(".waveform-timeline-shell").evaluate((el) => Math.round(el.getBoundingClientRect().height));
const canvasHeight = () => page.locator(".waveform-viewport-peaks").evaluate((el) => Math.round(el.getBoundingClientRect().height));

// Columns of the peaks canvas that hold any painted pixel.
const paintedColumns = () =>
  page.evaluate(() => {
    const canvas = document.querySelector<HTMLCanvasElement>(".waveform-viewport-peaks-canvas");
    const ctx = canvas?.getContext("2d");
    if (!canvas || !ctx || canvas.width === 0) return 0;
    const { data, width, height } = ctx.getImageData(0, 0, canvas.width, canvas.height);
    let columns = 0;
    for (let x = 0; x < width; x++) {
      for (let y = 0; y < height; y++) {
        if (data[(y * width + x) * 4 + 3] > 0) {
          columns++;
          break;
        }
      }
    }
    return columns;
  });

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-waveform-"));
  await writeFile(join(workDir, "访谈.wav"), toneWav(4));
  kerno = await startKernoServe();
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, async (p) => {
    p.on("response", (response) => {
      if (response.status() >= 400) failed.push(`${response.status()} ${response.url()}`);
      const level = /_L(\d)\.dat(?:\?|$)/.exec(decodeURIComponent(response.url()));
      if (level && response.ok()) levelReads.push(`L${level[1]}`);
    });
  });
  const project = await invokeInPage<Detail>(page, "project_create_from_audio", { name: "波形测试", srcPath: join(workDir, "访谈.wav") });
  fileName = project.files[0].name;
  await writeFile(join(workDir, "对谈.wav"), toneWav(60));
  const paired = await invokeInPage<Detail>(page, "project_create_from_audio", { name: "视图恢复", srcPath: join(workDir, "对谈.wav") });
  talk = paired.files[0];
  const segments: SegmentDto[] = Array.from({ length: 30 }, (_, i) => ({
    uid: null,
    idx: i,
    start_sec: 2 * i,
    end_sec: 2 * i + 2,
    text: `对谈第${i + 1}句`,
    confidence: null,
    low_confidence: false,
    detail: null,
    kind: "speech",
    text_stage: "manual_transcribe",
    frozen: false,
  }));
  await invokeInPage(page, "file_save_segments", { fileId: talk.id, segments, countHits: false, explicitPairs: [], learnBaselineTexts: [] });
  // 30 s at 56 px/s is wider than the pane, so that zoom stays and is not refitted to the whole file.
  await writeFile(join(workDir, "长谈.wav"), toneWav(30));
  const long = await invokeInPage<Detail>(page, "project_create_from_audio", { name: "整段波形", srcPath: join(workDir, "长谈.wav") });
  longTalk = long.files[0];
  await invokeInPage(page, "ensure_waveform_peaks", { projectId: long.id, fileId: longTalk.id, force: false, mediaDurationSec: null });
  await vi.waitFor(
    async () => {
      const status = await invokeInPage<WaveformPeaksStatus>(page, "waveform_peaks_status", { projectId: long.id, fileId: longTalk.id });
      if (status.generating || !status.levels.every((l) => l.exists)) throw new Error("peaks still being written");
    },
    { timeout: 30_000, interval: 100 },
  );
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

describe("the waveform pane", () => {
  test("opening a recording generates its peaks and draws them from the coarse levels and level 3", async () => {
    await openRecording("300");
    await page.getByText("波形就绪", { exact: true }).waitFor({ timeout: 30_000 });
    await expect.poll(() => levelReads.includes("L0") && levelReads.includes("L3"), { timeout: 30_000 }).toBe(true);
    expect(levelReads.filter((level) => !["L0", "L1", "L3"].includes(level))).toEqual([]);
    await expect.poll(paintedColumns).toBeGreaterThan(500);
    expect(await page.getByRole("img", { name: "转写波形与语段时间范围" }).count()).toBe(1);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "waveform-pane.png") });
  });

  test("at the default zoom the page reads level 2; no request of the page failed", async () => {
    levelReads.length = 0;
    await openRecording("56", longTalk.name);
    await page.getByText("波形就绪", { exact: true }).waitFor({ timeout: 30_000 });
    await expect.poll(() => [...new Set(levelReads)].sort(), { timeout: 30_000 }).toEqual(["L0", "L1", "L2"]);
    await expect.poll(paintedColumns).toBeGreaterThan(100);
    expect(failed).toEqual([]);
    expect(policyErrors).toEqual([]);
  });

  test("while peaks are prepared the widget waits for them and the pane says so; the footer shows the shortcut hint once they are ready", async () => {
    await openRecording("56", talk.name, () =>
      page.evaluate(() => {
        const seen: string[] = [];
        (window as unknown as { __statusSeen: string[] }).__statusSeen = seen;
        new MutationObserver(() => {
          const text = document.querySelector(".editor-waveform-status")?.textContent ?? "";
          if (text && seen[seen.length - 1] !== text) seen.push(text);
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      }),
    );
    await page.getByText("波形就绪", { exact: true }).waitFor({ timeout: 30_000 });
    expect(await page.evaluate(() => (window as unknown as { __statusSeen: string[] }).__statusSeen)).toContain("正在生成波形…");
    await expect.poll(() => footerCentre().getAttribute("class")).toContain("editor-status-footer-shortcut");
  });

  test("the media widget draws no wider than the viewport, however wide the timeline", async () => {
    await openRecording("300", talk.name, () =>
      page.evaluate(() => {
        // Canvas pixels the widget (drawing inside its shadow root) asks a context for.
        const w = window as unknown as { __widgetCanvasPx: number };
        w.__widgetCanvasPx = 0;
        const getContext = HTMLCanvasElement.prototype.getContext;
        HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, ...args: Parameters<typeof getContext>) {
          if (this.getRootNode() instanceof ShadowRoot) w.__widgetCanvasPx += this.width;
          return getContext.apply(this, args);
        } as typeof getContext;
      }),
    );
    await page.getByText("波形就绪", { exact: true }).waitFor({ timeout: 30_000 });
    const viewport = await page.locator(".waveform-tier-scroll").evaluate((el) => el.clientWidth);
    const timeline = await page.locator(".waveform-timeline-shell").evaluate((el) => Math.round(el.getBoundingClientRect().width));
    expect(timeline).toBeGreaterThan(8 * viewport);
    const drawn = await page.evaluate(() => (window as unknown as { __widgetCanvasPx: number }).__widgetCanvasPx);
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThanOrEqual(4 * viewport);
  });

  test("dragging the bottom edge sets the waveform height, which the next opening keeps", async () => {
    await page.evaluate(() => window.localStorage.removeItem("kerno.p1.waveformHeightPx"));
    await openRecording("56");
    await page.getByText("波形就绪", { exact: true }).waitFor({ timeout: 30_000 });
    expect(await paneHeight()).toBe(220);
    const edge = (await page.getByRole("separator", { name: "拖动调整波形高度" }).boundingBox())!;
    const x = edge.x + edge.width / 2;
    const y = edge.y + edge.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y - 30, { steps: 3 });
    await page.mouse.move(x, y - 60, { steps: 3 });
    expect(await paneHeight()).toBe(160);
    await page.mouse.up();
    await expect.poll(canvasHeight, { timeout: 5000 }).toBe(160);
    await expect.poll(() => page.evaluate(() => window.localStorage.getItem("kerno.p1.waveformHeightPx"))).toBe("160");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "waveform-height-dragged.png") });
    await openRecording("56");
    expect(await paneHeight()).toBe(160);
    await page.evaluate(() => window.localStorage.removeItem("kerno.p1.waveformHeightPx"));
  });

  test("a file with a saved view reopens at its zoom with its segment selected and centred on the waveform", async () => {
    const stored = (await invokeInPage<{ segments: SegmentDto[] }>(page, "load_file", { fileId: talk.id })).segments;
    const uid = stored[20].uid;
    expect(uid).toBeTruthy();
    await openRecording("56", talk.name, () =>
      page.evaluate(
        ([id, u]) =>
          window.localStorage.setItem(
            `kerno:file-view-state:v1:${id}`,
            JSON.stringify({ playheadSec: 5, selectedSegmentUid: u, tierScrollLeftPx: 0, layoutPxPerSec: 200, updatedAtMs: Date.now() }),
          ),
        [talk.id, uid],
      ),
    );
    await expect.poll(() => page.locator(".cm-line.cm-transcript-row-primary").textContent()).toBe("对谈第21句");
    const tier = page.locator(".waveform-tier-scroll");
    await expect
      .poll(() => tier.evaluate((el) => Math.round(el.scrollLeft - ((40 / 60) * 12_000 - (el.clientWidth - (2 / 60) * 12_000) / 2))), { timeout: 15_000 })
      .toBe(0);
    expect(await page.locator(".waveform-timeline-shell").evaluate((el) => Math.round(el.getBoundingClientRect().width))).toBe(12_000);
    expect(await page.evaluate(() => window.localStorage.getItem("kerno.p1.waveformPxPerSec"))).toBe("200");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "waveform-view-restored.png") });
  });

  test("the editor shows peaks, segment bands, the ruler and the overview; the zoom bar and the overview move the view", async () => {
    await page.evaluate(() => window.localStorage.removeItem("kerno.p1.waveformMinimap"));
    await openRecording("56", talk.name);
    await page.getByText("波形就绪", { exact: true }).waitFor({ timeout: 30_000 });
    await expect.poll(paintedColumns).toBeGreaterThan(300);
    const opaqueColumns = (selector: string) =>
      page.evaluate((sel) => {
        const canvas = document.querySelector<HTMLCanvasElement>(sel);
        const ctx = canvas?.getContext("2d");
        if (!canvas || !ctx || canvas.width === 0) return 0;
        const { data, width } = ctx.getImageData(0, 0, canvas.width, canvas.height);
        let n = 0;
        for (let x = 0; x < width; x++) if (data[(Math.floor(canvas.height / 2) * width + x) * 4 + 3] > 0) n++;
        return n;
      }, selector);
    await expect.poll(() => opaqueColumns(".waveform-segment-band-canvas")).toBeGreaterThan(300);
    await expect.poll(() => opaqueColumns(".waveform-minimap-canvas")).toBeGreaterThan(100);
    const rulerInk = await page.evaluate(() => {
      const canvas = document.querySelector<HTMLCanvasElement>(".waveform-time-ruler-canvas")!;
      const { data } = canvas.getContext("2d")!.getImageData(0, 0, canvas.width, canvas.height);
      let n = 0;
      for (let i = 3; i < data.length; i += 4) if (data[i] > 0) n++;
      return n;
    });
    expect(rulerInk).toBeGreaterThan(50);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "waveform-editor-bands-ruler-minimap.png") });

    const bar = page.getByRole("toolbar", { name: "波形时间轴缩放" });
    const timelineWidth = () => page.locator(".waveform-timeline-shell").evaluate((el) => Math.round(el.getBoundingClientRect().width));
    await bar.getByRole("button", { name: "整段可见" }).click();
    const viewport = await page.locator(".waveform-tier-scroll").evaluate((el) => el.clientWidth);
    await expect.poll(timelineWidth).toBeLessThanOrEqual(viewport);
    expect(await bar.getByRole("button", { name: "整段可见" }).getAttribute("aria-pressed")).toBe("true");
    expect(await bar.getByRole("button", { name: "缩小" }).isDisabled()).toBe(true);
    for (let i = 0; i < 10; i++) await bar.getByRole("button", { name: "放大" }).click();
    await expect.poll(timelineWidth).toBe(60 * 480);
    expect(await bar.getByRole("button", { name: "放大" }).isDisabled()).toBe(true);
    await expect.poll(() => page.evaluate(() => window.localStorage.getItem("kerno.p1.waveformPxPerSec"))).toBe("480");

    const well = (await page.getByRole("img", { name: "波形总览" }).boundingBox())!;
    await page.mouse.click(well.x + well.width / 2, well.y + well.height / 2);
    const tier = page.locator(".waveform-tier-scroll");
    await expect.poll(() => tier.evaluate((el) => Math.abs(el.scrollLeft + el.clientWidth / 2 - 30 * 480) <= 1)).toBe(true);
    const before = await tier.evaluate((el) => el.scrollLeft);
    const box = (await tier.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + 40);
    await page.mouse.wheel(0, 100);
    await expect.poll(() => tier.evaluate((el) => el.scrollLeft)).toBe(before + 100);

    await page.getByRole("switch", { name: "波形总览" }).click();
    await expect.poll(() => page.getByRole("img", { name: "波形总览" }).count()).toBe(0);
    expect(await page.evaluate(() => window.localStorage.getItem("kerno.p1.waveformMinimap"))).toBe("0");
    await page.getByRole("switch", { name: "波形总览" }).click();
  });
});
