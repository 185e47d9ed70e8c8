import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { USER_INTENT_FOLLOW_SUPPRESS_MS } from "../../services/waveform/viewport/waveformScrollSync";
import { playbackFollowScroll, playbackFollowSuppressUntilRef, tierScrollWriteMarks, useTierScrollSync } from "./useTierScrollSync";
import { useWaveformPlaybackScrollFollow } from "./useWaveformPlaybackScrollFollow";

// A 1000 px viewport over a 60 s timeline of 6000 px.
function tierElement() {
  const tier = document.createElement("div");
  Object.defineProperty(tier, "clientWidth", { value: 1000 });
  tier.getBoundingClientRect = () => ({ left: 0, top: 0, width: 1000, height: 100, right: 1000, bottom: 100, x: 0, y: 0, toJSON: () => ({}) });
  return tier;
}

let now = 10_000;
beforeEach(() => {
  now = 10_000;
  vi.spyOn(performance, "now").mockImplementation(() => now);
  playbackFollowSuppressUntilRef.current = 0;
  Object.assign(tierScrollWriteMarks, { programmaticUntil: 0, playbackFollowUntil: 0, deferredCommitUntil: 0 });
});
afterEach(() => vi.restoreAllMocks());

describe("playback follow through the tier scroll sync", () => {
  test("a follow write chases sub-pixel targets; a committed write skips changes within half a pixel", () => {
    const tier = tierElement();
    tier.scrollLeft = 100;
    playbackFollowScroll(tier, 100.3, { deferLayoutCommit: false });
    expect(tier.scrollLeft).toBe(100);
    playbackFollowScroll(tier, 100.3);
    expect(tier.scrollLeft).toBeCloseTo(100.3);
    playbackFollowScroll(null, 5);
  });

  test("the scroll event of the follow's own write does not stop follow; the user's scroll does, for the suppress window", () => {
    const tier = tierElement();
    renderHook(() => useTierScrollSync({ tier, timelineWidthPx: 6000, durationSec: 60, viewportWidthPx: 1000, ready: true, fileId: "f" }));
    playbackFollowScroll(tier, 400);
    now += 200;
    tier.dispatchEvent(new Event("scroll"));
    expect(playbackFollowSuppressUntilRef.current).toBe(0);
    now += 100;
    tier.scrollLeft = 2500;
    tier.dispatchEvent(new Event("scroll"));
    expect(playbackFollowSuppressUntilRef.current).toBe(now + USER_INTENT_FOLLOW_SUPPRESS_MS);
  });

  test("while a user scroll holds follow back, playback frames leave the view where the user put it", () => {
    const tier = tierElement();
    renderHook(() => useTierScrollSync({ tier, timelineWidthPx: 6000, durationSec: 60, viewportWidthPx: 1000, ready: true, fileId: "f" }));
    const frames: ((t: number) => void)[] = [];
    renderHook(() =>
      useWaveformPlaybackScrollFollow({
        tierEl: tier,
        timelineWidthPx: 6000,
        durationSec: 60,
        isPlaying: true,
        isReady: true,
        enabled: true,
        followMode: "edge",
        getPlayheadTimeSec: () => 20,
        playbackFollowScroll: (px, o) => playbackFollowScroll(tier, px, o),
        followSuppressUntilRef: playbackFollowSuppressUntilRef,
        subscribePlayheadFrame: (cb) => {
          frames.push(cb);
          return () => {};
        },
      }),
    );
    tier.scrollLeft = 4000;
    tier.dispatchEvent(new Event("scroll"));
    now += USER_INTENT_FOLLOW_SUPPRESS_MS - 1;
    frames.forEach((f) => f(20));
    expect(tier.scrollLeft).toBe(4000);
    now += 1;
    frames.forEach((f) => f(20));
    // Edge follow turns the page so that 20 s (2000 px) sits at 15 % of the viewport.
    expect(tier.scrollLeft).toBe(2000 - 150);
    // That write was the program's: its scroll event does not hold follow back.
    tier.dispatchEvent(new Event("scroll"));
    expect(playbackFollowSuppressUntilRef.current).toBeLessThanOrEqual(now);
  });
});
