import { describe, expect, test } from "vitest";
import { createTierScrollFrameCoordinator, type FrameClock } from "./tierScrollFrameCoordinator";
import { paddedVisibleTimeWindow, playheadTimelineLeftPct, scrollPxCenterTimeInViewport, timelinePxToTime, timeToTimelinePx } from "./waveformProjection";

function manualClock() {
  const frames = new Map<number, () => void>();
  let next = 1;
  let now = 1000;
  const clock: FrameClock = {
    requestFrame: (run) => {
      frames.set(next, run);
      return next++;
    },
    cancelFrame: (handle) => void frames.delete(handle),
    now: () => now,
  };
  return {
    clock,
    pending: () => frames.size,
    advance: (ms: number) => void (now += ms),
    runFrames: () => {
      const due = [...frames.values()];
      frames.clear();
      for (const run of due) run();
    },
  };
}

function setup(scroll = { value: 100 }) {
  const m = manualClock();
  const c = createTierScrollFrameCoordinator(m.clock);
  c.registerTierScrollFrameMetricsSupplier(() => ({ scrollLeftPx: scroll.value, viewportWidthPx: 800 }));
  return { m, c, scroll };
}

describe("viewport frame coordinator", () => {
  test("two playback schedules before a frame run each subscriber once with the later time", () => {
    const { m, c } = setup();
    const seen: number[] = [];
    c.subscribePlaybackFrame((t) => seen.push(t));
    c.schedulePlaybackViewportFrame(1.5);
    c.schedulePlaybackViewportFrame(2.25);
    expect(m.pending()).toBe(1);
    m.runFrames();
    expect(seen).toEqual([2.25]);
    expect(c.readPlaybackTimeDuringViewportFrame()).toBeNull();
  });

  test("a frame with the same scroll within 12 ms is skipped unless forced", () => {
    const { m, c, scroll } = setup();
    let calls = 0;
    c.subscribeTierScrollFrame(() => calls++);
    c.scheduleTierScrollFrame();
    m.runFrames();
    m.advance(5);
    c.scheduleTierScrollFrame();
    m.runFrames();
    expect(calls).toBe(1);
    m.advance(5);
    c.requestWaveformSegmentBandPaint({ force: true });
    m.runFrames();
    expect(calls).toBe(2);
    m.advance(5);
    scroll.value = 101;
    c.scheduleTierScrollFrame();
    m.runFrames();
    expect(calls).toBe(3);
    m.advance(13);
    c.scheduleTierScrollFrame();
    m.runFrames();
    expect(calls).toBe(4);
  });

  test("playback subscribers run by priority, equal ones in subscription order, then tier subscribers", () => {
    const { m, c } = setup();
    const order: string[] = [];
    c.subscribePlaybackFrame(() => order.push("transcript"), 2);
    c.subscribePlaybackFrame(() => order.push("playhead"), 1);
    c.subscribePlaybackFrame(() => order.push("chrome"));
    c.subscribePlaybackFrame(() => order.push("follow"), 0);
    c.subscribeTierScrollFrame(() => order.push("tier"));
    c.schedulePlaybackViewportFrame(3);
    m.runFrames();
    expect(order).toEqual(["follow", "playhead", "chrome", "transcript", "tier"]);
  });

  test("readers after the scroll follow see the scroll it wrote", () => {
    const { m, c, scroll } = setup();
    const seen: number[] = [];
    c.subscribePlaybackFrame(() => void (scroll.value = 400), 0);
    c.subscribePlaybackFrame(() => seen.push(c.readTierViewportMetricsDuringScrollFrame()!.scrollLeftPx), 1);
    c.subscribeTierScrollFrame(() => seen.push(c.readTierViewportMetricsDuringScrollFrame()!.scrollLeftPx));
    c.schedulePlaybackViewportFrame(1);
    m.runFrames();
    expect(seen).toEqual([400, 400]);
    expect(c.readTierViewportMetricsDuringScrollFrame()).toBeNull();
  });

  test("a flush inside a running frame does nothing; the render snapshot is cleared after the frame", () => {
    const { m, c } = setup();
    let calls = 0;
    c.subscribeTierScrollFrame(() => {
      calls++;
      expect(c.isTierScrollFrameActive()).toBe(true);
      c.writePlaybackRenderSnapshot({ timeSec: 1, scrollLeftPx: 0, fractionalPx: 0, centerFollowDriving: false, edgeFollowDriving: false, playheadViewportLeftPx: 0 });
      c.flushTierScrollFrame({ force: true });
    });
    c.scheduleTierScrollFrame();
    m.runFrames();
    expect(calls).toBe(1);
    expect(c.readPlaybackRenderSnapshot()).toBeNull();
    expect(c.isTierScrollFrameActive()).toBe(false);
  });

  test("a flush runs at once and cancels the requested frame", () => {
    const { m, c } = setup();
    let calls = 0;
    c.subscribeTierScrollFrame(() => calls++);
    c.scheduleTierScrollFrame();
    c.flushTierScrollFrame();
    expect(calls).toBe(1);
    expect(m.pending()).toBe(0);
  });

  test("a non-finite fractional offset is stored as 0", () => {
    const { c } = setup();
    c.setPlaybackFractionalPx(0.25);
    expect(c.readPlaybackFractionalPx()).toBe(0.25);
    c.setPlaybackFractionalPx(Number.NaN);
    expect(c.readPlaybackFractionalPx()).toBe(0);
  });
});

describe("ratio projection", () => {
  test("an unknown duration counts as 1 ms and a zero width divides by 1", () => {
    expect(timeToTimelinePx(5, 1000, 0)).toBe(1000);
    expect(timelinePxToTime(500, 1000, 0)).toBeLessThanOrEqual(0.001);
    expect(timeToTimelinePx(5, 0, 10)).toBe(0);
    expect(timelinePxToTime(0.5, 0, 10)).toBe(5);
  });

  test("centring a time clamps to the scroll range", () => {
    expect(scrollPxCenterTimeInViewport(0.5, 2000, 20, 800)).toBe(0);
    expect(scrollPxCenterTimeInViewport(19.9, 2000, 20, 800)).toBe(1200);
    expect(scrollPxCenterTimeInViewport(10, 500, 20, 800)).toBe(0);
    expect(scrollPxCenterTimeInViewport(10, 2000, 20, 800)).toBe(600);
  });

  test("the playhead percentage stays in [-1, 101] and the padded window stays in the file", () => {
    expect(playheadTimelineLeftPct(50, 1000, 10)).toBe(100);
    expect(playheadTimelineLeftPct(-3, 1000, 10)).toBe(0);
    expect(paddedVisibleTimeWindow(400, 100, 1000, 10)).toEqual({ startSec: 2.5, endSec: 6.5 });
    expect(paddedVisibleTimeWindow(0, 100, 1000, 10)).toEqual({ startSec: 0, endSec: 2.5 });
  });
});
