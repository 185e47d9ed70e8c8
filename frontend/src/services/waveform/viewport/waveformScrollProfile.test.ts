import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { probeSegments, registerSegmentProbeSource } from "../segmentProbeDevTools";
import {
  createWaveformScrollProfileConsole,
  resetWaveformScrollProfileForTests,
  waveformScrollProfileBandRepaint,
  waveformScrollProfileBeginBurst,
  waveformScrollProfileMaybeFlushBurst,
  waveformScrollProfileTick,
  WAVEFORM_SCROLL_PROFILE_STORAGE_KEY,
} from "./waveformScrollProfile";
import type { SegmentDto } from "../../../ipc/projectTypes";

beforeEach(() => {
  window.localStorage.clear();
  resetWaveformScrollProfileForTests();
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(() => {
  resetWaveformScrollProfileForTests();
  vi.restoreAllMocks();
});

describe("scroll profiler", () => {
  test("with the storage key absent nothing counts and nothing is emitted", () => {
    const c = createWaveformScrollProfileConsole();
    waveformScrollProfileBeginBurst(0);
    waveformScrollProfileBandRepaint(true, 3);
    expect(c.counters().tierFrames).toBe(0);
    expect(waveformScrollProfileTick(1000)).toBeNull();
    expect(c.recent()).toEqual([]);
  });

  test("enable stores the switch, counts, and a tick summarises one second; a quiet second writes nothing", () => {
    const c = createWaveformScrollProfileConsole();
    expect(c.enable().enabled).toBe(true);
    expect(window.localStorage.getItem(WAVEFORM_SCROLL_PROFILE_STORAGE_KEY)).toBe("1");
    waveformScrollProfileTick(0);
    waveformScrollProfileBeginBurst(10);
    waveformScrollProfileBandRepaint(true, 4);
    waveformScrollProfileBandRepaint(false, 2);
    const line = waveformScrollProfileTick(1000);
    expect(line).toContain("[scroll-profile] tick 1000ms");
    expect(line).toContain("bandRepaint=2 bandPaint=3.00/4.00ms");
    expect(line).toContain("tierFrames=1");
    expect(waveformScrollProfileTick(2000)).toBeNull();
    c.disable();
    expect(window.localStorage.getItem(WAVEFORM_SCROLL_PROFILE_STORAGE_KEY)).toBeNull();
  });

  test("a burst shorter than 120 ms writes nothing and carries its counts into the next", () => {
    const c = createWaveformScrollProfileConsole();
    c.enable();
    waveformScrollProfileBeginBurst(0);
    waveformScrollProfileMaybeFlushBurst(100);
    waveformScrollProfileBeginBurst(110);
    waveformScrollProfileMaybeFlushBurst(130);
    expect(c.recent().at(-1)).toMatch(/^\[scroll-profile\] burst 130ms · frames=2 · band skip=0 \(0%\)/);
  });

  test("the recent list keeps 48 lines", () => {
    const c = createWaveformScrollProfileConsole();
    c.enable();
    for (let i = 0; i < 60; i++) {
      waveformScrollProfileBeginBurst(i * 1000);
      waveformScrollProfileTick(i * 1000 + 1);
    }
    expect(c.recent()).toHaveLength(48);
  });
});

describe("segment probe", () => {
  test("without an editor it says so; with (10, 5) it lists the segments overlapping 5..10 s", () => {
    expect(probeSegments(0, 1)).toEqual({ error: "no segments source — open Editor first", rows: [] });
    const list = [
      { start_sec: 0, end_sec: 5, text: "甲", text_stage: "auto_transcribe", low_confidence: false },
      { start_sec: 4, end_sec: 6, text: "乙".repeat(30), text_stage: "auto_transcribe", low_confidence: true },
      { start_sec: 10, end_sec: 12, text: "丙", text_stage: "auto_transcribe", low_confidence: false },
    ] as unknown as SegmentDto[];
    const off = registerSegmentProbeSource(() => list);
    const out = probeSegments(10, 5);
    expect(out).toMatchObject({ count: 1, rows: [{ i: 1, start: 4, end: 6, low: true }] });
    expect((out as { rows: { text: string }[] }).rows[0].text).toHaveLength(24);
    off();
    expect(probeSegments(0, 1)).toMatchObject({ rows: [] });
  });
});
