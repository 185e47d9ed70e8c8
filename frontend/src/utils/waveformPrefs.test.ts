import { afterEach, describe, expect, test } from "vitest";
import { readStoredWaveformPxPerSec, readWaveformHeightPx, subscribeWaveformPrefs, WAVEFORM_PREF_KEYS, writeStoredWaveformPxPerSec, writeWaveformMinimap } from "./waveformPrefs";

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
