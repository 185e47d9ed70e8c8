// A proofreader's round against `kerno --serve` playing into SDL's "disk" driver: a read-through is
// paused, a row's text is clicked and Ctrl+Space (Space inside the text) plays that row; ten times,
// half of them on the row that is still selected while the read-through went on past it. One tone
// per row tells from the capture which row was heard. The selected band's play controls keep clear
// of the waveform's scrollbar in the page at 1280x800.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { audibleFrames, CAPTURE_RATE, captureFrames, captureLeft, heardTones } from "./captureTones";
import { ARTIFACTS_DIR } from "./harness";
import { startPlaybackRig, type PlaybackRig } from "./playbackRig";

const TONES = [300, 450, 600, 750, 900, 1050];
const ROW_SEC = 1.5;

let rig: PlaybackRig;
let page: Page;


// Milliseconds from frame `from` of the capture to its first audible 10 ms.
async function msToSound(from: number): Promise<number> {
  const left = await captureLeft(rig.capturePath, from);
  const window = CAPTURE_RATE / 100;
  for (let start = 0; start < left.length; start += window) {
    if (audibleFrames(left.subarray(start, start + window)) > 0) return (start / CAPTURE_RATE) * 1000;
  }
  return Number.NaN;
}

beforeAll(async () => {
  rig = await startPlaybackRig({ tones: TONES, secondsEach: ROW_SEC, rows: ["第一行", "第二行", "第三行", "第四行", "第五行", "第六行"], fileName: "六行.wav" });
  page = rig.page;
});

afterAll(async () => {
  await rig?.close();
});

describe("rows clicked during a paused read-through", () => {
  test("each clicked row is what Ctrl+Space plays, the selected row included", async () => {
    await expect.poll(() => rig.globalPlay().isEnabled(), { timeout: 20_000 }).toBe(true);
    await rig.rowText(0).click();
    await expect.poll(rig.position, { timeout: 5_000 }).toBe(0);
    const delays: number[] = [];
    // Every second click is on the row clicked before, which the read-through has left.
    for (const [round, row] of [0, 0, 2, 2, 1, 1, 3, 3, 0, 2].entries()) {
      // Into the next row: from the first row's start, or from the end of the row played last.
      const passed = Math.max(await rig.position(), ROW_SEC) + 0.5;
      await rig.globalPlay().click();
      await expect.poll(rig.position, { timeout: 5_000, interval: 20 }).toBeGreaterThan(passed);
      await rig.globalPause().click();
      await expect.poll(rig.playing, { timeout: 5_000 }).toBe(false);
      await rig.rowText(row).click();
      await expect.poll(async () => Math.abs((await rig.position()) - row * ROW_SEC) < 0.01, { timeout: 5_000, message: `round ${round}: the click on row ${row} moved the playhead to its start` }).toBe(true);
      const from = await captureFrames(rig.capturePath);
      await page.keyboard.press("Control+Space");
      await expect.poll(rig.playing, { timeout: 5_000 }).toBe(true);
      // The row plays to its end and stops there.
      await expect.poll(rig.playing, { timeout: 5_000 }).toBe(false);
      expect(await heardTones(await captureLeft(rig.capturePath, from), TONES), `round ${round}: row ${row}`).toEqual([TONES[row]]);
      delays.push(await msToSound(from));
    }
    await page.screenshot({ path: join(ARTIFACTS_DIR, "playback-row-clicks.png") });
    console.log(`row clicks: ms from Ctrl+Space to sound ${delays.map((d) => d.toFixed(0)).join(" ")}`);
    expect(rig.policyErrors).toEqual([]);
  });

  test("the selected band's play and loop buttons keep clear of the waveform's scrollbar", async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await rig.rowText(1).click();
    // Zoomed in until the timeline is wider than the pane, so the tier scrolls.
    const overflowing = () => page.evaluate(() => {
      const tier = document.querySelector<HTMLElement>(".waveform-tier-scroll")!;
      return tier.scrollWidth > tier.clientWidth + 1;
    });
    for (let i = 0; i < 8 && !(await overflowing()); i++) await page.getByRole("button", { name: "放大", exact: true }).click();
    expect(await overflowing()).toBe(true);
    await rig.rowText(1).click();
    await page.locator(".waveform-segment-control").last().waitFor();
    const boxes = await page.evaluate(() => {
      const tier = document.querySelector<HTMLElement>(".waveform-tier-scroll")!;
      const rect = tier.getBoundingClientRect();
      const border = parseFloat(getComputedStyle(tier).borderBottomWidth) || 0;
      // The scrollbar's band: between the content box's bottom and the border.
      const scrollbarTop = rect.bottom - border - (tier.offsetHeight - tier.clientHeight - border - (parseFloat(getComputedStyle(tier).borderTopWidth) || 0));
      const buttons = [...document.querySelectorAll<HTMLElement>(".waveform-segment-control")].filter((b) => !b.hidden).map((b) => b.getBoundingClientRect().bottom);
      return { scrollbarTop, scrollbarPx: tier.offsetHeight - tier.clientHeight, buttons };
    });
    await page.screenshot({ path: join(ARTIFACTS_DIR, "playback-band-controls-clearance.png") });
    expect(boxes.buttons.length).toBeGreaterThan(0);
    for (const bottom of boxes.buttons) expect(boxes.scrollbarTop - bottom, JSON.stringify(boxes)).toBeGreaterThanOrEqual(8);
  });
});
