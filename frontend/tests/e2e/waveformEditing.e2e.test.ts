// Editing on the waveform against a real `kerno --serve`: a tap on a band selects it and shows its
// edge handles; dragging the end handle moves that segment's end, which the saved file keeps; a
// drag over blank waveform creates a segment; a right click on a band offers the split at the
// pointer; the zoom keys step the zoom; a keyboard split merged back from the gutter's menu and both
// undone saves the file unchanged; the console's segment probe lists a window's segments.
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { SegmentDto } from "../../src/ipc/projectTypes";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { toneWav } from "./wavFixture";
import { invokeInPage, openWorkspacePage, recentFileButton, waitForWelcome } from "./workspacePage";

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
let file: { id: string; name: string };
const policyErrors: string[] = [];

type Detail = { id: string; files: { id: string; name: string }[] };
const PX_PER_SEC = 100;

// Six segments of 1.5 s with 0.5 s gaps: 0–1.5, 2–3.5, 4–5.5, …
const fixtureSegments = (): SegmentDto[] =>
  Array.from({ length: 6 }, (_, i) => ({
    uid: null,
    idx: i,
    start_sec: 2 * i,
    end_sec: 2 * i + 1.5,
    text: `第${i + 1}句`,
    confidence: null,
    low_confidence: false,
    detail: null,
    kind: "speech",
    text_stage: "manual_transcribe",
    frozen: false,
  }));

const storedSegments = async () => (await invokeInPage<{ segments: SegmentDto[] }>(page, "load_file", { fileId: file.id })).segments;

async function openRecording(): Promise<void> {
  await page.evaluate((z) => window.localStorage.setItem("kerno.p1.waveformPxPerSec", z), String(PX_PER_SEC));
  await page.reload();
  await waitForWelcome(page);
  await recentFileButton(page, file.name).click();
  await page.getByRole("region", { name: "波形" }).waitFor();
  await page.getByText("波形就绪", { exact: true }).waitFor({ timeout: 30_000 });
}

// The client x of a time on the timeline while the view is at scroll 0.
async function clientXOf(timeSec: number): Promise<number> {
  const box = (await page.locator(".waveform-tier-scroll").boundingBox())!;
  const scroll = await page.locator(".waveform-tier-scroll").evaluate((el) => el.scrollLeft);
  return box.x + timeSec * PX_PER_SEC - scroll;
}

async function bandY(): Promise<number> {
  const box = (await page.locator(".waveform-tier-scroll").boundingBox())!;
  return box.y + 60;
}

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-waveform-edit-"));
  await writeFile(join(workDir, "剪辑.wav"), toneWav(20));
  // A silent audio device: the playhead (and so the split at it) needs a ready player.
  kerno = await startKernoServe({ env: { SDL_AUDIODRIVER: "dummy" } });
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors);
  const project = await invokeInPage<Detail>(page, "project_create_from_audio", { name: "波形编辑", srcPath: join(workDir, "剪辑.wav") });
  file = project.files[0];
  await invokeInPage(page, "file_save_segments", { fileId: file.id, segments: fixtureSegments(), countHits: false, explicitPairs: [], learnBaselineTexts: [] });
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

describe("editing on the waveform", () => {
  test("a split at the playhead by keyboard, merged back from the row gutter's menu, both undone: the saved file is the original", async () => {
    await openRecording();
    const original = await storedSegments();
    const count = original.length;
    const texts = () => page.locator(".cm-content .cm-line").allTextContents();
    // The tap selects 第3句 and seeks to its start; fifteen frames later the playhead is at 4.5 s.
    await page.mouse.click(await clientXOf(4.7), await bandY());
    await expect.poll(() => page.locator(".cm-line.cm-transcript-row-primary").textContent()).toBe("第3句");
    await page.locator(".waveform-tier-viewport").focus();
    for (let i = 0; i < 15; i += 1) await page.keyboard.press(".");
    await expect.poll(() => page.locator(".waveform-playback-time").first().textContent()).toMatch(/^0:04 /);
    // Chromium keeps Ctrl+D (bookmark) for itself, so the key event goes to the focused element directly.
    await page.evaluate(() => {
      document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "d", code: "KeyD", ctrlKey: true, bubbles: true, cancelable: true }));
    });
    await expect.poll(() => page.locator(".cm-line").count()).toBe(count + 1);
    const halves = (await texts()).slice(2, 4);
    expect(halves.join("")).toBe("第3句");

    await page.locator('.cm-transcript-meta-gutter [data-segment-idx="2"]').click({ button: "right" });
    const menu = page.getByRole("menu");
    await menu.getByRole("menuitem", { name: /与下一条合并/ }).click();
    await expect.poll(() => page.locator(".cm-line").count()).toBe(count);
    expect((await texts())[2]).toBe("第3句");

    await page.keyboard.press("Control+z");
    await expect.poll(() => page.locator(".cm-line").count()).toBe(count + 1);
    await page.keyboard.press("Control+z");
    await expect.poll(() => page.locator(".cm-line").count()).toBe(count);
    await page.keyboard.press("Control+s");
    const shape = (l: SegmentDto[]) => l.map((s) => [s.uid, s.idx, s.start_sec, s.end_sec, s.text, s.text_stage]);
    await expect.poll(async () => shape(await storedSegments()), { timeout: 10_000 }).toEqual(shape(original));
  });

  test("a tap on a band selects it with edge handles; dragging its end handle changes that segment's end in the saved file", async () => {
    await openRecording();
    const y = await bandY();
    await page.mouse.click(await clientXOf(4.7), y);
    await expect.poll(() => page.locator(".cm-line.cm-transcript-row-primary").textContent()).toBe("第3句");
    const region = page.locator('.waveform-segment-region[data-segment-idx="2"]');
    await expect.poll(() => region.locator(".waveform-segment-handle-end").count()).toBe(1);
    expect(await region.evaluate((el) => el.classList.contains("waveform-segment-region-selected"))).toBe(true);

    const handle = (await region.locator(".waveform-segment-handle-end").boundingBox())!;
    const x0 = handle.x + handle.width / 2;
    await page.mouse.move(x0, y);
    await page.mouse.down();
    await page.mouse.move(x0 + 10, y, { steps: 2 });
    await page.mouse.move(x0 + 30, y, { steps: 3 });
    await page.screenshot({ path: join(ARTIFACTS_DIR, "waveform-edge-drag.png") });
    await page.mouse.up();
    // The handle's middle is 3 px inside the end at 5.5 s: 30 px later is 5.8 s.
    await expect.poll(async () => (await page.evaluate(() => (window as unknown as { __kernoSegmentProbe: (a: number, b: number) => { rows: { i: number; end: number }[] } }).__kernoSegmentProbe(5, 4.5))).rows.map((r) => [r.i, r.end])).toEqual([[2, 5.8]]);

    await page.locator(".waveform-tier-viewport").focus();
    await page.keyboard.press("Control+s");
    await expect.poll(async () => (await storedSegments()).map((s) => [s.start_sec, s.end_sec]), { timeout: 10_000 }).toEqual([
      [0, 1.5],
      [2, 3.5],
      [4, 5.8],
      [6, 7.5],
      [8, 9.5],
      [10, 11.5],
    ]);
  });

  test("a drag over blank waveform creates a segment in the gap; a right click on a band offers the split at the pointer", async () => {
    await openRecording();
    const y = await bandY();
    await page.mouse.move(await clientXOf(12), y);
    await page.mouse.down();
    await page.mouse.move(await clientXOf(12.5), y, { steps: 3 });
    await page.mouse.move(await clientXOf(13.5), y, { steps: 3 });
    await page.mouse.up();
    await expect.poll(() => page.locator(".cm-line").count()).toBe(7);
    await expect.poll(() => page.locator(".cm-line.cm-transcript-row-primary").evaluate((el) => [...el.parentElement!.children].indexOf(el))).toBe(6);

    await page.mouse.click(await clientXOf(8.75), y, { button: "right" });
    const menu = page.getByRole("menu");
    await menu.getByRole("menuitem", { name: /在指针时间拆分/ }).click();
    await expect.poll(() => page.locator(".cm-line").count()).toBe(8);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "waveform-lasso-split.png") });

    // A right click on blank waveform opens no menu.
    await page.mouse.click(await clientXOf(15), y, { button: "right" });
    expect(await page.getByRole("menu").count()).toBe(0);
  });

  test("the zoom keys step the zoom while the waveform has the focus", async () => {
    await openRecording();
    const width = () => page.locator(".waveform-timeline-shell").evaluate((el) => Math.round(el.getBoundingClientRect().width));
    const before = await width();
    await page.locator(".waveform-tier-viewport").focus();
    await page.keyboard.press("=");
    await expect.poll(width).toBeGreaterThan(before);
    await page.keyboard.press("-");
    await page.keyboard.press("-");
    await expect.poll(width).toBeLessThan(before);
    expect(policyErrors).toEqual([]);
  });

});
