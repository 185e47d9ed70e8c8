// Playback in the editor against a real `kerno --serve` whose engine plays into SDL's "disk" driver:
// a recording of three tones (300, 600, 900 Hz, two seconds each) with one segment per tone. The
// captured audio tells where each play started; the page's time label, play button and the
// engine's snapshot tell what the transport did; the ruler's ticks brighten while the time moves.
// A press on the overview seeks, and reopening the file puts the playhead back where its saved
// view says, with the bands it has passed tinted.
import { readFile, stat } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { captureLeft, heardTones as heardTonesOf } from "./captureTones";
import { ARTIFACTS_DIR, type KernoServe } from "./harness";
import { startPlaybackRig, type PlaybackRig } from "./playbackRig";

const TONES = [300, 600, 900];

let rig: PlaybackRig;
let kerno: KernoServe;
let page: Page;
let capturePath: string;
let file: { id: string; name: string };
let policyErrors: string[];

const snapshot = () => rig.snapshot();
const timeLabel = () => page.locator(".waveform-playback-time").textContent();
const toolbar = () => page.getByRole("toolbar", { name: "播放控制" });
const rowPlay = (idx: number) => page.locator(`.cm-transcript-play[data-segment-idx="${idx}"]`);
// The colour of the segment band canvas at time `t` of the timeline, halfway down.
const bandColourAt = (t: number) =>
  page.evaluate((sec) => {
    const canvas = document.querySelector<HTMLCanvasElement>(".waveform-segment-band-canvas")!;
    const shell = document.querySelector(".waveform-timeline-shell")!.getBoundingClientRect();
    const box = canvas.getBoundingClientRect();
    const x = Math.floor((shell.left + (sec / 6) * shell.width - box.left) * (canvas.width / box.width));
    return [...canvas.getContext("2d")!.getImageData(x, Math.floor(canvas.height / 2), 1, 1).data].join(",");
  }, t);
// Bright tick pixels on the ruler's bottom row: the major ticks brighten while the time moves.
const rulerBrightTicks = () =>
  page.evaluate(() => {
    const canvas = document.querySelector<HTMLCanvasElement>(".waveform-time-ruler-canvas")!;
    const { data } = canvas.getContext("2d")!.getImageData(0, canvas.height - 1, canvas.width, 1);
    let n = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] >= 215) n++;
    return n;
  });
const desktopLog = () => readFile(join(kerno.dataRoot, "logs", "desktop.log"), "utf8").catch(() => "");

const heardTones = async () => heardTonesOf(await captureLeft(capturePath), TONES);

const seconds = (label: string | null) => {
  const m = /^(\d+):(\d\d) \/ /.exec(label ?? "");
  return m ? Number(m[1]) * 60 + Number(m[2]) : Number.NaN;
};

beforeAll(async () => {
  rig = await startPlaybackRig({ tones: TONES, secondsEach: 2, rows: ["第一段", "第二段", "第三段"], fileName: "三段.wav" });
  ({ kerno, page, capturePath, file, policyErrors } = rig);
});

const openRecording = (beforeOpen?: () => Promise<void>) => rig.openRecording(beforeOpen);

afterAll(async () => {
  await rig?.close();
});

describe("playback in the editor", () => {
  test("the recording loads into the native engine of the serving process", async () => {
    await expect.poll(() => toolbar().getByRole("button", { name: "全局播放", exact: true }).isEnabled(), { timeout: 20_000 }).toBe(true);
    await expect.poll(desktopLog, { timeout: 10_000 }).toContain("[s4] native audio loaded");
    expect(await timeLabel()).toBe("0:00 / 0:06");
    expect(await rowPlay(1).getAttribute("aria-label")).toBe("播本语段（至段尾）");
  });

  test("a segment's play control plays it from its start and stops at its end", async () => {
    await page.locator(".cm-line").nth(1).hover();
    await rowPlay(1).click();
    await expect.poll(async () => (await snapshot()).playing, { timeout: 5_000 }).toBe(true);
    await expect.poll(async () => seconds(await timeLabel()), { timeout: 5_000 }).toBe(3);
    const moved = await page.locator(".waveform-viewport-playhead").evaluate((el) => (el as HTMLElement).style.transform);
    expect(moved).toMatch(/^translateX\([\d.]+px\)$/);
    await expect.poll(async () => (await snapshot()).playing, { timeout: 5_000 }).toBe(false);
    const stopped = await snapshot();
    expect(stopped.currentTimeSec).toBeGreaterThan(3.9);
    expect(stopped.currentTimeSec).toBeLessThan(4.3);
    await expect.poll(timeLabel).toBe("0:04 / 0:06");
    await expect.poll(heardTones, { timeout: 5_000 }).toEqual([600]);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "playback-segment-stopped.png") });
  });

  test("global play continues, pauses, takes the rate from the menu, and a segment play while playing seeks", async () => {
    await toolbar().getByRole("button", { name: "全局播放", exact: true }).click();
    await expect.poll(async () => (await snapshot()).playing, { timeout: 5_000 }).toBe(true);
    // The ruler's time moves with playback: its major ticks brighten.
    await expect.poll(rulerBrightTicks, { timeout: 2_000, interval: 50 }).toBeGreaterThan(0);
    await expect.poll(async () => (await snapshot()).currentTimeSec, { timeout: 5_000, interval: 50 }).toBeGreaterThan(4.2);
    await toolbar().getByRole("button", { name: "暂停全局播放", exact: true }).click();
    await expect.poll(async () => (await snapshot()).playing, { timeout: 5_000 }).toBe(false);
    await expect.poll(rulerBrightTicks).toBe(0);
    const paused = (await snapshot()).currentTimeSec;
    expect(paused).toBeGreaterThan(4.1);
    expect(paused).toBeLessThan(5.5);

    await page.getByRole("button", { name: /^播放速度/ }).click();
    await page.getByRole("listbox", { name: "播放速度（更快）" }).getByRole("option", { name: "2×" }).click();
    await expect.poll(async () => (await snapshot()).rate).toBe(2);
    expect(await page.getByRole("button", { name: /^播放速度/ }).getAttribute("title")).toBe("播放速度 2×");

    await toolbar().getByRole("button", { name: "全局播放", exact: true }).click();
    await expect.poll(async () => (await snapshot()).playing, { timeout: 5_000 }).toBe(true);
    await page.locator(".cm-line").nth(0).hover();
    await rowPlay(0).click();
    await expect.poll(async () => seconds(await timeLabel()), { timeout: 5_000 }).toBeLessThan(2);
    await expect.poll(async () => (await snapshot()).playing, { timeout: 5_000 }).toBe(false);
    const end = await snapshot();
    expect(end.currentTimeSec).toBeGreaterThan(1.9);
    expect(end.currentTimeSec).toBeLessThan(2.4);
    await expect.poll(heardTones, { timeout: 5_000 }).toEqual([600, 900, 300]);
    expect((await stat(capturePath)).size).toBeGreaterThan(0);
    expect(policyErrors).toEqual([]);
  });

  test("Space pauses and resumes once per press, and Ctrl+D splits the segment at the playhead until undone", async () => {
    // The open menu's trigger sets the rate back to 1×.
    await page.getByRole("button", { name: /^播放速度/ }).click();
    await page.getByRole("listbox", { name: "播放速度（更快）" }).waitFor();
    await page.getByRole("button", { name: /^播放速度/ }).click();
    await expect.poll(async () => (await snapshot()).rate).toBe(1);
    await page.locator(".cm-line").nth(1).hover();
    await rowPlay(1).click();
    await expect.poll(async () => (await snapshot()).playing, { timeout: 5_000 }).toBe(true);
    // The keys go to the page, not to the control that was clicked.
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    const position = async () => (await snapshot()).currentTimeSec;
    await expect.poll(position, { timeout: 5_000, interval: 50 }).toBeGreaterThan(2.1);
    await page.keyboard.press("Space");
    await expect.poll(async () => (await snapshot()).playing, { timeout: 5_000 }).toBe(false);
    await page.keyboard.press("Space");
    await expect.poll(async () => (await snapshot()).playing, { timeout: 5_000 }).toBe(true);
    await expect.poll(position, { timeout: 5_000, interval: 50 }).toBeGreaterThan(2.25);
    await page.keyboard.press("Space");
    await expect.poll(async () => (await snapshot()).playing, { timeout: 5_000 }).toBe(false);
    const at = (await snapshot()).currentTimeSec;
    expect(at).toBeGreaterThan(2.2);
    expect(at).toBeLessThan(3.8);

    const spans = () => page.evaluate(() => window.__KERNO_TEST_EDITOR__?.segments().map((s) => [s.start_sec, s.end_sec, s.text]) ?? null);
    await page.keyboard.press("Control+d");
    await expect.poll(async () => (await spans())?.length).toBe(4);
    const split = (await spans()) ?? [];
    const seam = Number(split[1][1]);
    expect(split.map(([a, b]) => [a, b])).toEqual([
      [0, 2],
      [2, seam],
      [seam, 4],
      [4, 6],
    ]);
    expect(Math.abs(seam - at)).toBeLessThan(0.1);
    expect(`${split[1][2]}${split[2][2]}`).toBe("第二段");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "playback-split-at-playhead.png") });

    await page.keyboard.press("Control+z");
    await expect.poll(spans).toEqual([
      [0, 2, "第一段"],
      [2, 4, "第二段"],
      [4, 6, "第三段"],
    ]);
    expect(policyErrors).toEqual([]);
  });

  test("a press on the overview moves the playhead to the pressed time and brings it to the middle of the view", async () => {
    const well = (await page.getByRole("img", { name: "波形总览" }).boundingBox())!;
    await page.mouse.click(well.x + well.width * 0.7, well.y + well.height / 2);
    await expect.poll(async () => (await snapshot()).currentTimeSec, { timeout: 5_000 }).toBeCloseTo(4.2, 1);
    await expect.poll(timeLabel).toBe("0:04 / 0:06");
    expect((await snapshot()).playing).toBe(false);
  });

  test("reopening the file puts the playhead back a second before where it was left", async () => {
    await openRecording(() =>
      page.evaluate(
        (id) =>
          window.localStorage.setItem(
            `kerno:file-view-state:v1:${id}`,
            JSON.stringify({ playheadSec: 3.2, selectedSegmentUid: null, tierScrollLeftPx: 0, layoutPxPerSec: 100, updatedAtMs: Date.now() }),
          ),
        file.id,
      ),
    );
    await expect.poll(timeLabel, { timeout: 20_000 }).toBe("0:02 / 0:06");
    await expect.poll(async () => (await snapshot()).currentTimeSec, { timeout: 5_000 }).toBeCloseTo(2.2, 1);
    await expect.poll(desktopLog).toContain(`[fvsr] seek apply file=${file.id} target=2.20 segStart=null fromPlayhead=3.20`);
    // The second band, whose start the playhead has passed, takes the played tint; the third not yet.
    await expect.poll(async () => (await bandColourAt(3)) !== (await bandColourAt(5))).toBe(true);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "playback-view-restored.png") });
    expect(policyErrors).toEqual([]);
  });
});
