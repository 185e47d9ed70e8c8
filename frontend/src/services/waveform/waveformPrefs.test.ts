import { afterEach, describe, expect, test } from "vitest";
import {
  migrateLegacySegmentPlaybackRateToGlobal,
  readStoredWaveformPxPerSec,
  readWaveformHeightPx,
  subscribeWaveformPrefs,
  WAVEFORM_PREF_KEYS,
  writeStoredWaveformPxPerSec,
  writeWaveformMinimap,
} from "./waveformPrefs";

afterEach(() => window.localStorage.clear());

describe("waveform preferences", () => {
  test.each([
    ["96", 220],
    ["300", 280],
    ["abc", 220],
    ["", 220],
    ["57.4", 57],
  ])("a stored height of %j shows %s px", (raw, px) => {
    window.localStorage.setItem(WAVEFORM_PREF_KEYS.waveformHeightPx, raw);
    expect(readWaveformHeightPx()).toBe(px);
  });

  test.each([
    ["1000", 480],
    ["0.01", 0.05],
    ["72.5", 72.5],
    ["", null],
    ["x", null],
  ])("a stored zoom of %j reads as %s", (raw, px) => {
    window.localStorage.setItem(WAVEFORM_PREF_KEYS.waveformPxPerSec, raw);
    expect(readStoredWaveformPxPerSec()).toBe(px);
  });

  test("the zoom is stored to three decimals without notifying; the minimap switch notifies", () => {
    let notified = 0;
    const off = subscribeWaveformPrefs(() => notified++);
    writeStoredWaveformPxPerSec(97.98765);
    expect(window.localStorage.getItem(WAVEFORM_PREF_KEYS.waveformPxPerSec)).toBe("97.988");
    expect(notified).toBe(0);
    writeWaveformMinimap(false);
    expect(notified).toBe(1);
    off();
  });
});

describe("playback rate migration", () => {
  test.each([
    ["0.75", null, 0.75, "0.75"],
    ["0.75", "1", 0.75, "0.75"],
    ["0.75", "1.25", null, "1.25"],
    ["1", null, null, null],
    ["fast", null, null, null],
  ])("legacy rate %j with global %j migrates to %s, leaving global %j", (legacy, global, migrated, after) => {
    window.localStorage.setItem("kerno.p1.segmentPlaybackRate", legacy);
    if (global !== null) window.localStorage.setItem(WAVEFORM_PREF_KEYS.playbackRate, global);
    expect(migrateLegacySegmentPlaybackRateToGlobal()).toBe(migrated);
    expect(window.localStorage.getItem("kerno.p1.segmentPlaybackRate")).toBeNull();
    expect(window.localStorage.getItem(WAVEFORM_PREF_KEYS.playbackRate)).toBe(after);
  });
});
