import { renderHook } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { useWaveformPlaybackScrollFollow } from "../../../hooks/waveform/useWaveformPlaybackScrollFollow";
import { snapPlaybackViewportAfterSeek } from "./snapPlaybackViewportAfterSeek";
import { readPlaybackFractionalPx, setPlaybackFractionalPx } from "../viewport/tierScrollFrameCoordinator";
import { createVisualPlayheadClock, resolveDisplayPlayheadTimeSec } from "./waveformDisplayPlayhead";
import { calculatePlaybackFollowGeometry } from "./waveformPlaybackRenderSnapshot";
import { clearPlaybackFollowDriving, resolvePlaybackScrollFollowTargetPx, shouldSkipInteractiveSeekViewportSnap } from "./waveformPlaybackScrollFollow";

const VW = 800;
const PX_PER_SEC = 1000;
const DURATION = 60;
const WIDTH = DURATION * PX_PER_SEC;

// Plays `seconds` in 16 ms frames through the follow geometry; returns the scroll writes and frames.
function play(mode: "center" | "edge", fromSec: number, seconds: number, startScroll: number) {
  let scroll = startScroll;
  let fractional = 0;
  const writes: { t: number; px: number }[] = [];
  const frames: { t: number; playheadPx: number; effective: number; fractional: number }[] = [];
  for (let t = fromSec; t <= fromSec + seconds; t += 0.016) {
    const g = calculatePlaybackFollowGeometry({ followMode: mode, timeSec: t, timelineWidthPx: WIDTH, durationSec: DURATION, viewportWidthPx: VW, currentScrollLeftPx: scroll, currentFractionalPx: fractional, subpixelFollow: true });
    if (g.scrollWritePx !== null) {
      writes.push({ t, px: g.scrollWritePx });
      scroll = g.scrollWritePx;
    }
    fractional = g.fractionalPx;
    frames.push({ t, playheadPx: g.snapshot.playheadViewportLeftPx, effective: scroll + fractional, fractional });
  }
  return { writes, frames };
}

describe("scroll follow geometry", () => {
  test("centre mode at 1000 px/s writes the scroll every 200 px; the playhead stays at the middle", () => {
    const { writes, frames } = play("center", 10, 3, 10 * PX_PER_SEC - VW / 2);
    expect(writes.length).toBeGreaterThanOrEqual(14);
    for (let i = 1; i < writes.length; i++) expect(writes[i].px - writes[i - 1].px).toBeGreaterThanOrEqual(200);
    for (let i = 1; i < writes.length; i++) expect(writes[i].px - writes[i - 1].px).toBeLessThan(200 + 17);
    for (const f of frames) {
      expect(f.playheadPx).toBe(VW / 2);
      expect(f.effective).toBeCloseTo(f.t * PX_PER_SEC - VW / 2, 6);
    }
    for (const w of writes) expect(Math.abs(frames.find((f) => f.t === w.t)!.fractional)).toBeLessThanOrEqual(0.5);
  });

  test("edge mode: the playhead travels to 0.88 of the viewport, then the view turns to put it at 0.15", () => {
    const { frames } = play("edge", 0, 1.5, 0);
    const turn = frames.findIndex((f) => f.effective > 0);
    expect(turn).toBeGreaterThan(0);
    const before = frames[turn - 1];
    expect(before.playheadPx).toBeCloseTo(before.t * PX_PER_SEC, 6);
    expect(before.playheadPx).toBeLessThanOrEqual(0.88 * VW);
    const at = frames[turn];
    expect(at.t * PX_PER_SEC).toBeGreaterThan(0.88 * VW);
    expect(at.playheadPx).toBeCloseTo(0.15 * VW, 6);
    expect(at.effective).toBeCloseTo(at.t * PX_PER_SEC - 0.15 * VW, 6);
  });

  test("edge mode below 0.12 of the viewport also turns; the mid band does not", () => {
    const base = { mode: "edge" as const, timelineWidthPx: WIDTH, durationSec: DURATION, viewportWidthPx: VW };
    expect(resolvePlaybackScrollFollowTargetPx({ ...base, timeSec: 5.05, currentScrollLeftPx: 5000 })).toBe(5050 - 120);
    expect(resolvePlaybackScrollFollowTargetPx({ ...base, timeSec: 5.4, currentScrollLeftPx: 5000 })).toBe(5000);
    expect(shouldSkipInteractiveSeekViewportSnap({ suppressFollow: true, followMode: "edge" })).toBe(true);
    expect(shouldSkipInteractiveSeekViewportSnap({ suppressFollow: true, followMode: "center" })).toBe(false);
  });

  test("the needle stays over its time where the view cannot scroll to the anchor", () => {
    const cases = [
      // A timeline narrower than the viewport (6 s at 55 px/s in 1254 px): the needle is at 3 s.
      { mode: "center" as const, t: 3, width: 330, duration: 6, vw: 1254, expected: 165 },
      { mode: "edge" as const, t: 3, width: 330, duration: 6, vw: 1254, expected: 165 },
      // The start and the end of a long file.
      { mode: "center" as const, t: 0.1, width: WIDTH, duration: DURATION, vw: VW, expected: 100 },
      { mode: "center" as const, t: DURATION - 0.1, width: WIDTH, duration: DURATION, vw: VW, expected: VW - 100 },
      { mode: "center" as const, t: 30, width: WIDTH, duration: DURATION, vw: VW, expected: VW / 2 },
      { mode: "edge" as const, t: 30, width: WIDTH, duration: DURATION, vw: VW, expected: 0.15 * VW },
    ];
    for (const c of cases) {
      const g = calculatePlaybackFollowGeometry({ followMode: c.mode, timeSec: c.t, timelineWidthPx: c.width, durationSec: c.duration, viewportWidthPx: c.vw, currentScrollLeftPx: 0, currentFractionalPx: 0, subpixelFollow: true });
      expect(g.snapshot.playheadViewportLeftPx, `${c.mode} at ${c.t}`).toBeCloseTo(c.expected, 6);
    }
  });

  test("a paused centre follow leaves no fractional offset: the scroll is the rounded exact position", () => {
    const g = calculatePlaybackFollowGeometry({ followMode: "center", timeSec: 12.3456, timelineWidthPx: WIDTH, durationSec: DURATION, viewportWidthPx: VW, currentScrollLeftPx: 0, currentFractionalPx: 7, subpixelFollow: false });
    expect(g.fractionalPx).toBe(0);
    expect(g.scrollWritePx).toBe(Math.round(12345.6 - 400));
  });
});

describe("media shorter than 0.5 s never scrolls", () => {
  afterEach(() => {
    clearPlaybackFollowDriving();
    setPlaybackFractionalPx(0);
  });

  function tier(scrollLeft = 0) {
    const el = document.createElement("div");
    Object.defineProperty(el, "clientWidth", { value: VW });
    el.scrollLeft = scrollLeft;
    return el;
  }

  test.each([
    [0.4, 0],
    [30, 1],
  ])("duration %s s: playing frames write %s times", (durationSec, expectedWrites) => {
    const el = tier();
    const scroll = vi.fn();
    let frame: ((t: number) => void) | null = null;
    const width = durationSec * PX_PER_SEC * 10;
    renderHook(() =>
      useWaveformPlaybackScrollFollow({
        tierEl: el,
        timelineWidthPx: width,
        durationSec,
        isPlaying: true,
        isReady: true,
        enabled: true,
        followMode: "center",
        getPlayheadTimeSec: () => 0,
        playbackFollowScroll: scroll,
        followSuppressUntilRef: { current: 0 },
        subscribePlayheadFrame: (cb) => {
          frame = cb;
          return () => (frame = null);
        },
      }),
    );
    if (frame) (frame as (t: number) => void)(durationSec * 0.9);
    expect(scroll).toHaveBeenCalledTimes(expectedWrites);
  });

  test("the seek landing does not scroll short media and drops the offset", () => {
    const scroll = vi.fn();
    setPlaybackFractionalPx(12);
    snapPlaybackViewportAfterSeek({ timeSec: 0.3, followMode: "center", timelineWidthPx: 4000, durationSec: 0.4, tierScrollEl: tier(), playbackFollowScroll: scroll });
    expect(scroll).not.toHaveBeenCalled();
    expect(readPlaybackFractionalPx()).toBe(0);
    snapPlaybackViewportAfterSeek({ timeSec: 20, followMode: "edge", timelineWidthPx: WIDTH, durationSec: DURATION, tierScrollEl: tier(), playbackFollowScroll: scroll });
    expect(scroll).toHaveBeenCalledWith(20000 - 120, { deferLayoutCommit: false });
  });
});

describe("visual playhead clock", () => {
  function clock() {
    let now = 0;
    const frames: number[] = [];
    const c = createVisualPlayheadClock({ now: () => now, scheduleFrame: (t) => frames.push(t) });
    return { c, frames, advance: (ms: number) => void (now += ms) };
  }
  const opts = { playing: true, durationSec: 60, schedule: false };

  test("while playing a backward engine sample is discarded", () => {
    const { c } = clock();
    c.apply(5, opts);
    c.apply(4.9, opts);
    expect(c.read()).toBe(5);
    c.apply(4.9, { ...opts, playing: false });
    expect(c.read()).toBe(4.9);
  });

  test("a backward seek pins the needle until confirmed; late updates cannot move it", () => {
    const { c, advance } = clock();
    c.apply(30, opts);
    c.beginVisualSeek(10, 60);
    c.apply(30.1, opts);
    expect(c.read()).toBe(10);
    c.endVisualSeek(10, 60);
    c.apply(30.2, opts);
    expect(c.read()).toBe(30.2);
    // Grounding: a lagging value before the target cannot pull it back; a near one ends it.
    c.reset(0);
    c.beginVisualSeek(10, 60);
    c.endVisualSeek(10, 60);
    c.apply(9.5, opts);
    expect(c.read()).toBe(10);
    c.apply(10.02, opts);
    advance(100);
    c.apply(10.1, opts);
    expect(c.read()).toBe(10.1);
  });

  test("a seek never confirmed is released after 2 s", () => {
    const { c, advance } = clock();
    c.beginVisualSeek(10, 60);
    advance(1999);
    c.apply(3, opts);
    expect(c.read()).toBe(10);
    advance(2);
    c.apply(10.5, opts);
    expect(c.read()).toBe(10.5);
  });

  test("paused follow ignores a page time lagging a frozen pause; before ready the engine time is read", () => {
    const { c } = clock();
    c.apply(12.04, opts);
    c.followPaused({ isReady: true, isPlaying: false, currentTimeSec: 12.0, durationSec: 60 });
    expect(c.read()).toBe(12.04);
    c.followPaused({ isReady: true, isPlaying: false, currentTimeSec: 20, durationSec: 60 });
    expect(c.read()).toBe(20);
    expect(resolveDisplayPlayheadTimeSec({ isReady: false, engineDisplaySec: 3, visualSec: 20 })).toBe(3);
    expect(resolveDisplayPlayheadTimeSec({ isReady: true, engineDisplaySec: 3, visualSec: 20 })).toBe(20);
  });
});
