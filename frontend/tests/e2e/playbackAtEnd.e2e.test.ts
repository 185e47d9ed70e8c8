// Play pressed where playback already reached the end of the recording, against `kerno --serve`
// playing into SDL's "disk" driver: a recording of three tones with one row each. After the last
// row played to the file's end, the toolbar's play reads the recording again from its start,
// with the time shown back at its start, Ctrl+Space replays the last row, and play after a press
// on the overview's last pixel reads the recording from its start too; row clicks keep moving the
// playhead throughout. The capture tells what was heard.
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { SEGMENT_PLAYBACK_END_EPSILON_SEC } from "../../src/services/waveform/playback/segmentPlaybackBound";
import { CAPTURE_RATE, captureFrames, captureLeft, heardTones } from "./captureTones";
import { ARTIFACTS_DIR } from "./harness";
import { startPlaybackRig, type PlaybackRig } from "./playbackRig";

const TONES = [300, 600, 900];
const ROW_SEC = 1.5;
const END_SEC = TONES.length * ROW_SEC;

let rig: PlaybackRig;
let page: Page;

const desktopLog = () => readFile(join(rig.kerno.dataRoot, "logs", "desktop.log"), "utf8").catch(() => "");

// Plays the last row from its start to the end of the recording.
async function playLastRowToTheEnd(): Promise<void> {
  await rig.rowText(TONES.length - 1).click();
  await expect.poll(rig.position, { timeout: 5_000 }).toBe((TONES.length - 1) * ROW_SEC);
  await page.keyboard.press("Control+Space");
  await expect.poll(rig.playing, { timeout: 5_000 }).toBe(true);
  await expect.poll(rig.playing, { timeout: 10_000 }).toBe(false);
  // Stopped by the engine at the end, or by the row's end stop just before it.
  expect(await rig.position()).toBeGreaterThanOrEqual(END_SEC - SEGMENT_PLAYBACK_END_EPSILON_SEC);
}

// The seconds the page's time label shows ("m:ss / m:ss").
const shownSeconds = async () => {
  const m = /^(\d+):(\d\d) \//.exec((await page.locator(".waveform-playback-time").textContent()) ?? "");
  return m ? Number(m[1]) * 60 + Number(m[2]) : Number.NaN;
};

// Presses the toolbar's play, sees the time shown go back into the first row, lets `seconds` of the
// capture pass, pauses, and tells the tones heard.
async function tonesOfPlayFromTheStart(seconds: number): Promise<number[]> {
  const from = await captureFrames(rig.capturePath);
  await rig.globalPlay().click();
  await expect.poll(rig.playing, { timeout: 5_000 }).toBe(true);
  await expect.poll(shownSeconds, { timeout: 5_000 }).toBeLessThan(ROW_SEC);
  await expect.poll(() => captureFrames(rig.capturePath), { timeout: 10_000 }).toBeGreaterThan(from + seconds * CAPTURE_RATE);
  await rig.globalPause().click();
  await expect.poll(rig.playing, { timeout: 5_000 }).toBe(false);
  return heardTones(await captureLeft(rig.capturePath, from), TONES);
}

beforeAll(async () => {
  rig = await startPlaybackRig({ tones: TONES, secondsEach: ROW_SEC, rows: ["第一行", "第二行", "第三行"], fileName: "三行.wav" });
  page = rig.page;
});

afterAll(async () => {
  await rig?.close();
});

describe("play pressed at the end of the recording", () => {
  test("the toolbar's play after the last row reached the end reads the recording from its start", async () => {
    await expect.poll(() => rig.globalPlay().isEnabled(), { timeout: 20_000 }).toBe(true);
    await playLastRowToTheEnd();
    expect((await tonesOfPlayFromTheStart(ROW_SEC + 0.5)).slice(0, 2)).toEqual(TONES.slice(0, 2));
  });

  test("Ctrl+Space at the end replays the last row, and row clicks still seek", async () => {
    await playLastRowToTheEnd();
    const from = await captureFrames(rig.capturePath);
    await page.keyboard.press("Control+Space");
    await expect.poll(rig.playing, { timeout: 5_000 }).toBe(true);
    await expect.poll(rig.playing, { timeout: 10_000 }).toBe(false);
    expect(await heardTones(await captureLeft(rig.capturePath, from), TONES)).toEqual([TONES.at(-1)]);
    await rig.rowText(0).click();
    await expect.poll(rig.position, { timeout: 5_000 }).toBe(0);
  });

  test("play after a press on the overview's last pixel reads the recording from its start", async () => {
    const well = (await page.getByRole("img", { name: "波形总览" }).boundingBox())!;
    await page.mouse.click(well.x + well.width - 1, well.y + well.height / 2);
    await expect.poll(rig.position, { timeout: 5_000 }).toBeGreaterThanOrEqual(END_SEC - SEGMENT_PLAYBACK_END_EPSILON_SEC);
    expect((await tonesOfPlayFromTheStart(ROW_SEC + 0.5)).slice(0, 2)).toEqual(TONES.slice(0, 2));
    await page.screenshot({ path: join(ARTIFACTS_DIR, "playback-at-end.png") });
    expect(await desktopLog()).not.toContain("timed out");
    expect(rig.policyErrors).toEqual([]);
  });
});
