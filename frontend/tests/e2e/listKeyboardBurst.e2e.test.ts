// Holding ↓ outside the transcript text against a real `kerno --serve` (playback into SDL's "disk"
// driver): the selection walks down the rows one by one while the waveform and the playhead stay
// put; after the key is released the waveform shows the last row's band and the playhead seeks to
// it once. With the selection profiler on, keyboard steps and list clicks write their lines.
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { SegmentDto } from "../../src/ipc/projectTypes";
import { segmentFixture } from "../../src/test/fixtures";
import { ARTIFACTS_DIR, launchChromium, startKernoServe, type KernoServe } from "./harness";
import { toneWav } from "./wavFixture";
import { invokeInPage, openFileFromLedger, openWorkspacePage, waitForWelcome, turnTestHooksOn } from "./workspacePage";

const SEGMENT_SEC = 2;
const DURATION_SEC = 60;

let kerno: KernoServe;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let workDir: string;
let file: { id: string; name: string };
const seeks: { timeSec?: number }[] = [];
const policyErrors: string[] = [];

const primaryText = () => page.locator(".cm-line.cm-transcript-row-primary").textContent();
const tier = () => page.locator(".waveform-tier-scroll");
// The stretch of the recording the waveform shows, in seconds.
const shownSeconds = () =>
  tier().evaluate((el, duration) => {
    const perSec = el.scrollWidth / duration;
    return [el.scrollLeft / perSec, (el.scrollLeft + el.clientWidth) / perSec];
  }, DURATION_SEC);

beforeAll(async () => {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  workDir = await mkdtemp(join(tmpdir(), "kerno-e2e-list-keys-"));
  await writeFile(join(workDir, "对谈.wav"), toneWav(DURATION_SEC));
  kerno = await startKernoServe({ env: { SDL_AUDIODRIVER: "disk", SDL_DISKAUDIOFILE: join(workDir, "capture.raw") } });
  browser = await launchChromium();
  page = await openWorkspacePage(browser.context, kerno.url, policyErrors, async (p) => {
    await turnTestHooksOn(p);
    p.on("request", (request) => {
      const body = request.url().endsWith("/ipc") ? request.postData() : null;
      const call = body ? (JSON.parse(body) as { cmd?: string; args?: { timeSec?: number } }) : null;
      if (call?.cmd === "native_audio_seek") seeks.push(call.args ?? {});
    });
  });
  const project = await invokeInPage<{ files: { id: string; name: string }[] }>(page, "project_create_from_audio", { name: "方向键", srcPath: join(workDir, "对谈.wav") });
  file = project.files[0];
  const segments: SegmentDto[] = Array.from({ length: DURATION_SEC / SEGMENT_SEC }, (_, i) =>
    segmentFixture(null, SEGMENT_SEC * i, SEGMENT_SEC * (i + 1), { idx: i, text: `第${i + 1}句`, text_stage: "manual_transcribe" }),
  );
  await invokeInPage(page, "file_save_segments", { fileId: file.id, segments, countHits: false, explicitPairs: [], learnBaselineTexts: [] });
  // Zoomed in so that the tenth row's band lies outside the first view.
  await page.evaluate(() => window.localStorage.setItem("kerno.p1.waveformPxPerSec", "200"));
  await page.reload();
  await waitForWelcome(page);
});

afterAll(async () => {
  await browser?.close();
  await kerno?.stop();
  if (workDir) await rm(workDir, { recursive: true, force: true });
});

describe("holding ↓", () => {
  test("walks ten rows one by one; one waveform reveal and one seek follow the key-up", async () => {
    await openFileFromLedger(page, file.name);
    await page.getByText("波形就绪", { exact: true }).waitFor({ timeout: 30_000 });
    await expect.poll(primaryText).toBe("第1句");
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    const [, viewEnd] = await shownSeconds();
    expect(viewEnd).toBeLessThan(10 * SEGMENT_SEC);
    const scrollBefore = await tier().evaluate((el) => el.scrollLeft);
    const seeksBefore = seeks.length;

    for (let step = 1; step <= 10; step++) {
      await page.keyboard.down("ArrowDown");
      await expect.poll(primaryText).toBe(`第${step + 1}句`);
    }
    expect(await tier().evaluate((el) => el.scrollLeft)).toBe(scrollBefore);
    expect(seeks.length).toBe(seeksBefore);

    await page.keyboard.up("ArrowDown");
    const target = 10 * SEGMENT_SEC;
    await expect.poll(() => seeks.length - seeksBefore, { timeout: 10_000 }).toBe(1);
    expect(seeks.at(-1)?.timeSec).toBeCloseTo(target, 2);
    await expect
      .poll(async () => {
        const [from, to] = await shownSeconds();
        return from <= target && target + SEGMENT_SEC <= to;
      })
      .toBe(true);
    await expect.poll(async () => (await invokeInPage<{ currentTimeSec: number }>(page, "native_audio_snapshot")).currentTimeSec).toBeCloseTo(target, 1);
    expect(seeks.length - seeksBefore).toBe(1);
    expect(await primaryText()).toBe("第11句");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "list-keyboard-burst.png") });
    expect(policyErrors).toEqual([]);
  });

  test("with the selection profiler on, each step of a held ↓ writes its line, a single ↓ one, a Shift+click one", async () => {
    const WAIT = { timeout: 60_000 };
    await page.evaluate(() => (window as unknown as { __kernoSelectionProfile: { enable: () => void } }).__kernoSelectionProfile.enable());
    const recent = () => page.evaluate(() => (window as unknown as { __kernoSelectionProfile: { recent: () => string[] } }).__kernoSelectionProfile.recent());
    const seqOf = (line: string) => Number(/^\[selection-profile\] #(\d+) /.exec(line)?.[1]);
    const lastSeq = async () => Math.max(0, ...(await recent()).map(seqOf));
    const labelsAfter = async (seq: number) => (await recent()).filter((line) => seqOf(line) > seq).map((line) => line.split(" ")[2]);
    const from = Number((/第(\d+)句/.exec((await primaryText()) ?? "") ?? [])[1]) - 1;
    const blurred = () => page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());

    await blurred();
    const beforeHeld = await lastSeq();
    const held = [from + 1, from + 2, from + 3];
    for (const idx of held) {
      await page.keyboard.down("ArrowDown");
      await expect.poll(primaryText, WAIT).toBe(`第${idx + 1}句`);
      // Each step's line is written after its paint; the last one at the latest by the key-up.
      if (idx !== held.at(-1)) await expect.poll(async () => (await labelsAfter(beforeHeld)).at(-1), WAIT).toBe(`listKeyboard:${idx}`);
    }
    await page.keyboard.up("ArrowDown");
    await expect.poll(() => labelsAfter(beforeHeld), WAIT).toEqual(held.map((idx) => `listKeyboard:${idx}`));

    await blurred();
    const beforeSingle = await lastSeq();
    await page.keyboard.press("ArrowDown");
    await expect.poll(primaryText, WAIT).toBe(`第${from + 5}句`);
    // A Shift+click after it writes the next line: nothing of the single ↓ comes after that.
    await page.locator(".cm-content .cm-line", { hasText: `第${from + 7}句` }).click({ modifiers: ["Shift"] });
    await expect.poll(() => labelsAfter(beforeSingle), WAIT).toEqual([`listKeyboard:${from + 4}`, `list:${from + 6}`]);
    const lines = (await recent()).filter((line) => seqOf(line) > beforeHeld);
    for (const line of lines) expect(line).toMatch(/^\[selection-profile\] #\d+ \S+ (\w+=\d+\.\dms )*listCommit=\d+\.\dms (\w+=\d+\.\dms )*syncPathTotal=\d+\.\dms total=\d+\.\dms$/);
    expect(policyErrors).toEqual([]);
  });
});
