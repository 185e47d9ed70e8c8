// Playback that follows the playhead, against `kerno --serve` playing into SDL's "disk" driver: a
// recording whose tone changes every second (six tones), in three rows of two seconds. The capture
// tells what was heard and where its tone stepped; the playhead shown is read from the needle on
// the waveform, on every animation frame and beside the capture's length.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { audibleFrames, CAPTURE_RATE, captureFrames, captureLeft, heardTones, toneSteps } from "./captureTones";
import { ARTIFACTS_DIR } from "./harness";
import { startPlaybackRig, type PlaybackRig } from "./playbackRig";
import { join } from "node:path";

const TONES = [300, 450, 600, 750, 900, 1050];
const DURATION_SEC = TONES.length;

let rig: PlaybackRig;
let page: Page;

const snapshot = () => rig.snapshot();
const position = async () => (await snapshot()).currentTimeSec;
const toolbar = () => page.getByRole("toolbar", { name: "播放控制" });
const globalPlay = () => toolbar().getByRole("button", { name: "全局播放", exact: true });
const globalPause = () => toolbar().getByRole("button", { name: "暂停全局播放", exact: true });
const speedButton = () => page.getByRole("button", { name: /^播放速度/ });
const fasterSpeeds = () => page.getByRole("listbox", { name: "播放速度（更快）" });
// The first click opens the menu; the open menu's trigger sets the rate back to 1x and shuts it.
async function speedBackToOne(): Promise<void> {
  await speedButton().click();
  await fasterSpeeds().waitFor();
  await speedButton().click();
  await expect.poll(async () => (await snapshot()).rate).toBe(1);
}
const rowPlay = async (idx: number) => {
  await page.locator(".cm-line").nth(idx).hover();
  await page.locator(`.cm-transcript-play[data-segment-idx="${idx}"]`).click();
};
// A press on a row's time gutter selects the row, as a click in the list does (the gutter's width
// spacer carries a copy of the first row's marker before the rows).
const pickRow = (idx: number) => page.locator(`.cm-transcript-meta-gutter [data-segment-idx="${idx}"]`).last().click();
const heardSince = async (frame: number) => heardTones(await captureLeft(rig.capturePath, frame), TONES);

// The playhead's place on the timeline in seconds, from the needle and the scroll position.
const shownPlayheadSec = () =>
  page.evaluate((duration) => {
    const needle = document.querySelector<HTMLElement>(".waveform-viewport-playhead")!;
    const scroll = document.querySelector<HTMLElement>(".waveform-tier-scroll")!;
    const shell = document.querySelector<HTMLElement>(".waveform-timeline-shell")!;
    const x = Number(/translateX\(([-\d.]+)px\)/.exec(needle.style.transform)?.[1] ?? Number.NaN);
    return ((x + scroll.scrollLeft) / shell.getBoundingClientRect().width) * duration;
  }, DURATION_SEC);

type Sample = { run: number; sec: number };
type Sampler = { samples: Sample[]; run: number; on: boolean };

// Records the playhead shown on every animation frame, tagged with the play run it belongs to.
async function startFrameSampler(): Promise<void> {
  await page.evaluate((duration) => {
    const w = window as unknown as { __playheadSampler: Sampler };
    const sampler: Sampler = { samples: [], run: 0, on: true };
    w.__playheadSampler = sampler;
    const step = () => {
      const needle = document.querySelector<HTMLElement>(".waveform-viewport-playhead");
      const scroll = document.querySelector<HTMLElement>(".waveform-tier-scroll");
      const shell = document.querySelector<HTMLElement>(".waveform-timeline-shell");
      const x = Number(/translateX\(([-\d.]+)px\)/.exec(needle?.style.transform ?? "")?.[1] ?? Number.NaN);
      if (Number.isFinite(x) && scroll && shell) sampler.samples.push({ run: sampler.run, sec: ((x + scroll.scrollLeft) / shell.getBoundingClientRect().width) * duration });
      if (sampler.on) requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }, DURATION_SEC);
}
const nextRun = () => page.evaluate(() => void ((window as unknown as { __playheadSampler: Sampler }).__playheadSampler.run += 1));
const stopFrameSampler = () =>
  page.evaluate(() => {
    const sampler = (window as unknown as { __playheadSampler: Sampler }).__playheadSampler;
    sampler.on = false;
    return sampler.samples;
  });

// Steps back of the playhead within each run, once the run's playhead has reached its start
// (the frames before the jump to a new start still show the previous run).
function backwardSteps(samples: Sample[], runStarts: number[]): string[] {
  const found: string[] = [];
  runStarts.forEach((start, run) => {
    const shown = samples.filter((s) => s.run === run).map((s) => s.sec);
    const from = shown.findIndex((sec) => Math.abs(sec - start) < 0.1);
    for (let i = Math.max(from, 0) + 1; from >= 0 && i < shown.length; i++)
      if (shown[i] < shown[i - 1] - 0.002)
        found.push(`run ${run}: ${shown[i - 1].toFixed(3)} -> ${shown[i].toFixed(3)} (before: ${shown.slice(Math.max(i - 12, 0), i - 1).map((x) => x.toFixed(3)).join(" ")})`);
    if (from < 0) found.push(`run ${run} never showed its start ${start}`);
  });
  return found;
}

// Pairs of the capture's length and the playhead shown, read one after the other until stopped.
function pollShownBesideCapture() {
  const pairs: { frames: number; shown: number }[] = [];
  let on = true;
  const done = (async () => {
    while (on) {
      const before = await captureFrames(rig.capturePath);
      const shown = await shownPlayheadSec();
      // A period written between the two reads leaves the pair unclear.
      if ((await captureFrames(rig.capturePath)) === before) pairs.push({ frames: before, shown });
    }
  })();
  return {
    pairs,
    stop: async () => {
      on = false;
      await done;
    },
  };
}

beforeAll(async () => {
  rig = await startPlaybackRig({ tones: TONES, secondsEach: 1, rows: ["第一段", "第二段", "第三段"], fileName: "六音.wav" });
  page = rig.page;
});

afterAll(async () => {
  await rig?.close();
});

describe("playback that follows the playhead", () => {
  test("a speed change during playback goes on from the playhead shown: no jump ahead, no repeat", async () => {
    await expect.poll(() => globalPlay().isEnabled(), { timeout: 20_000 }).toBe(true);
    await pickRow(0);
    await expect.poll(position, { timeout: 5_000 }).toBe(0);
    await globalPlay().click();
    await expect.poll(position, { timeout: 5_000, interval: 20 }).toBeGreaterThan(1.2);
    await speedButton().click();
    const from = await captureFrames(rig.capturePath);
    const shown = await shownPlayheadSec();
    await fasterSpeeds().getByRole("option", { name: "1.5×" }).click();
    await expect.poll(async () => (await snapshot()).rate).toBe(1.5);
    await expect.poll(position, { timeout: 10_000, interval: 20 }).toBeGreaterThan(4.2);
    await globalPause().click();
    await expect.poll(async () => (await snapshot()).playing, { timeout: 5_000 }).toBe(false);

    // From the change on, the tones follow each other from the one under the playhead shown (or
    // the next, when too little of it was left to count).
    const whole = Math.floor(shown);
    const heard = await heardSince(from);
    const first = heard[0] === TONES[whole] ? whole : whole + 1;
    expect(heard.slice(0, 3)).toEqual(TONES.slice(first, first + 3));
    // Between the change and the next step of the tone the recording went on at 1x (until the
    // engine heard of the change) or 1.5x, or stood still (while the new audio was made): the
    // heard position at the change lies between the step's second less 1.5x the captured time
    // and the step's second less 1x the audible time. The playhead shown must lie there too,
    // give or take one device period (85 ms) of audio written at once: 0.1 s.
    const after = await captureLeft(rig.capturePath, from);
    const step = toneSteps(after, TONES).find((s) => s.into === whole + 1);
    expect(step).toBeDefined();
    const earliest = whole + 1 - (1.5 * step!.frame) / CAPTURE_RATE;
    const latest = whole + 1 - audibleFrames(after.subarray(0, step!.frame)) / CAPTURE_RATE;
    expect(shown, `heard between ${earliest.toFixed(3)} and ${latest.toFixed(3)} s`).toBeGreaterThan(earliest - 0.1);
    expect(shown, `heard between ${earliest.toFixed(3)} and ${latest.toFixed(3)} s`).toBeLessThan(latest + 0.1);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "playback-rate-change-continues.png") });
  });

  test("Space after a click on the speed button plays the selected row, and the menu stays shut", async () => {
    await speedBackToOne();
    await pickRow(1);
    await expect.poll(position, { timeout: 5_000 }).toBe(2);
    // At 1x the trigger opens the menu and shuts it again.
    await speedButton().click();
    await speedButton().click();
    expect(await fasterSpeeds().count()).toBe(0);
    const from = await captureFrames(rig.capturePath);
    await page.keyboard.press("Space");
    await expect.poll(async () => (await snapshot()).playing, { timeout: 5_000 }).toBe(true);
    expect(await fasterSpeeds().count()).toBe(0);
    // The row plays to its end and stops there: no read-through into the next row.
    await expect.poll(async () => (await snapshot()).playing, { timeout: 5_000 }).toBe(false);
    const stopped = await position();
    expect(stopped).toBeGreaterThan(3.9);
    expect(stopped).toBeLessThan(4.3);
    expect(await heardSince(from)).toEqual([TONES[2], TONES[3]]);
    expect(rig.policyErrors).toEqual([]);
  });

  test("a click on another row during a segment play hands the playback to that row, which stops at its end", async () => {
    await rowPlay(0);
    await expect.poll(position, { timeout: 5_000, interval: 20 }).toBeGreaterThan(0.3);
    const from = await captureFrames(rig.capturePath);
    await pickRow(2);
    await expect.poll(position, { timeout: 5_000, interval: 20 }).toBeGreaterThan(4.3);
    await expect.poll(async () => (await snapshot()).playing, { timeout: 5_000 }).toBe(false);
    expect(await position()).toBeGreaterThan(5.9);
    const heard = await heardSince(from);
    expect(heard.slice(-2)).toEqual([TONES[4], TONES[5]]);
    // Nothing of the first row's second tone or of the middle row.
    expect(heard.filter((tone) => [TONES[1], TONES[2], TONES[3]].includes(tone))).toEqual([]);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "playback-row-handoff.png") });
  });

  test("the caret moved to the next row while a row plays hands the playback to that row, which stops at its end", async () => {
    await rig.rowText(0).click();
    await page.keyboard.press("Control+Space");
    await expect.poll(position, { timeout: 5_000, interval: 20 }).toBeGreaterThan(0.2);
    const from = await captureFrames(rig.capturePath);
    await page.keyboard.press("ArrowDown");
    // The engine, told the first row's end with its play, is told the second row's: it neither
    // stands silent at the first end nor sounds past the second.
    await expect.poll(position, { timeout: 5_000, interval: 20 }).toBeGreaterThan(3.5);
    await expect.poll(async () => (await snapshot()).playing, { timeout: 5_000 }).toBe(false);
    expect(await position()).toBeCloseTo(4, 1);
    const heard = await heardSince(from);
    expect(heard.slice(-2)).toEqual([TONES[2], TONES[3]]);
    expect(heard).not.toContain(TONES[4]);
  });

  test("across a seek, a segment play and a speed change the playhead never runs back and shows what is heard", async () => {
    if ((await snapshot()).rate !== 1) await speedBackToOne();
    await pickRow(0);
    await expect.poll(position, { timeout: 5_000 }).toBe(0);
    await startFrameSampler();
    const poll = pollShownBesideCapture();
    // Each run: where it starts, where its capture begins, and the tone step checked inside it.
    const runs: { start: number; fromFrame: number; checkedStep: number; rate: number }[] = [];
    const beginRun = async (start: number, checkedStep: number, rate: number) =>
      runs.push({ start, fromFrame: await captureFrames(rig.capturePath), checkedStep, rate });

    await beginRun(0, 1, 1);
    await globalPlay().click();
    await expect.poll(position, { timeout: 5_000, interval: 20 }).toBeGreaterThan(1.4);
    // A seek while playing: a press on the overview at 3.5 s.
    await nextRun();
    await beginRun(3.5, 4, 1);
    const well = (await page.getByRole("img", { name: "波形总览" }).boundingBox())!;
    await page.mouse.click(well.x + (well.width * 3.5) / DURATION_SEC, well.y + well.height / 2);
    await expect.poll(position, { timeout: 5_000, interval: 20 }).toBeGreaterThan(4.4);
    // A segment play while playing: the first row's play control.
    await nextRun();
    await beginRun(0, 1, 1.5);
    await rowPlay(0);
    await expect.poll(position, { timeout: 5_000, interval: 20 }).toBeLessThan(0.5);
    await expect.poll(position, { timeout: 5_000, interval: 20 }).toBeGreaterThan(0.3);
    // A speed change while the row plays, before its tone steps at 1 s.
    await speedButton().click();
    await fasterSpeeds().getByRole("option", { name: "1.5×" }).click();
    await expect.poll(async () => (await snapshot()).playing, { timeout: 5_000 }).toBe(false);
    const samples = await stopFrameSampler();
    await poll.stop();
    await page.screenshot({ path: join(ARTIFACTS_DIR, "playback-playhead-runs.png") });

    expect(samples.length).toBeGreaterThan(60);
    expect(backwardSteps(samples, runs.map((r) => r.start))).toEqual([]);
    // Where the tone steps inside a run, the recording is heard at that second; the playhead shown
    // as that audio was written must say the same. Allowed: one device period (85 ms) of audio
    // written at once, the engine's 33 ms report and the display's 50 ms smoothing, at the run's
    // rate: 0.25 s.
    const left = await captureLeft(rig.capturePath);
    for (const run of runs) {
      const step = toneSteps(left.subarray(run.fromFrame), TONES).find((s) => s.into === run.checkedStep);
      expect(step, `the step into second ${run.checkedStep}`).toBeDefined();
      const stepFrame = run.fromFrame + step!.frame;
      const pair = poll.pairs.find((p) => p.frames >= stepFrame);
      expect(pair, `a reading after the step into second ${run.checkedStep}`).toBeDefined();
      const heard = run.checkedStep + (run.rate * (pair!.frames - stepFrame)) / CAPTURE_RATE;
      expect(Math.abs(pair!.shown - heard), `shown ${pair!.shown.toFixed(3)} s, heard ${heard.toFixed(3)} s`).toBeLessThan(0.25);
    }
    expect(rig.policyErrors).toEqual([]);
  });
});
