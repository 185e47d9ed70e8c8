import { afterEach, describe, expect, test, vi } from "vitest";
import { formatWaveformPlaybackRateLabel, formatWaveformPlaybackRatePresetMenuLabel, snapWaveformPlaybackRate } from "../waveformPlaybackRate";
import { readGlobalPlaybackRate, migrateLegacySegmentPlaybackRateToGlobal, WAVEFORM_PREF_KEYS } from "../../waveformPrefs";
import { applyPeaksOrderedSeek, dispatchTransportIntent, type TransportDispatchDeps } from "./dispatchTransportIntent";
import { resolveSeekTargetTime, resolveSegmentPlayFrom, resolveSelectTransportSeekTime } from "./resolveTransportTargetTime";

const seg = { start: 10, end: 15 };
const resume = { kind: "resumeSkipSeek" };
const seekTo = (timeSec: number) => ({ kind: "seek", timeSec });

describe("resolveSegmentPlayFrom", () => {
  test.each([
    ["explicit 0.3 s behind the latch resumes", { fromSec: 12.1, displaySec: 12.4, authoritySec: 12.4 }, resume],
    ["explicit 0.6 s behind the latch seeks", { fromSec: 11.8, displaySec: 12.4, authoritySec: 12.4 }, seekTo(11.8)],
    ["explicit ahead of the latch seeks", { fromSec: 13, displaySec: 12.4, authoritySec: 12.4 }, seekTo(13)],
    ["explicit outside is clamped into the segment", { fromSec: 40, displaySec: 0, authoritySec: 0 }, seekTo(15)],
    ["authority and display within 0.08 s resume", { displaySec: 12.0, authoritySec: 12.05 }, resume],
    ["display 12.0, authority 12.4 resume (lag cap)", { displaySec: 12.0, authoritySec: 12.4 }, resume],
    ["display 12.0, authority 13.0 seek to the display", { displaySec: 12.0, authoritySec: 13.0 }, seekTo(12.0)],
    ["display inside, authority outside seeks to the display", { displaySec: 11, authoritySec: 3 }, seekTo(11)],
    ["display past the end with the latch there resumes", { displaySec: 16, authoritySec: 16.05 }, resume],
    ["display past the end, latch elsewhere seeks to the display", { displaySec: 16, authoritySec: 2 }, seekTo(16)],
    ["display before the start seeks to the start", { displaySec: 4, authoritySec: 4 }, seekTo(10)],
    ["a non-finite display counts as 0", { displaySec: Number.NaN, authoritySec: Number.NaN }, seekTo(10)],
  ])("%s", (_name, input, expected) => {
    expect(resolveSegmentPlayFrom({ segment: seg, ...input })).toEqual(expected);
  });
});

describe("seek targets", () => {
  test.each([
    [-3, 300, 0],
    [500, 300, 300],
    [500, 0, 500],
    [Number.NaN, 300, 0],
    [42.5, Number.NaN, 42.5],
  ])("seek to %s in %s s lands at %s", (timeSec, durationSec, expected) => {
    expect(resolveSeekTargetTime({ timeSec, durationSec })).toBe(expected);
  });

  test("selection seek policies", () => {
    expect(resolveSelectTransportSeekTime({ seekPolicy: "none", segment: seg })).toBeNull();
    expect(resolveSelectTransportSeekTime({ seekPolicy: "segmentStart", segment: seg, pointerTimeSec: 12 })).toBe(10);
    expect(resolveSelectTransportSeekTime({ seekPolicy: "pointerTime", segment: seg, pointerTimeSec: 12 })).toBe(12);
    expect(resolveSelectTransportSeekTime({ seekPolicy: "pointerTime", segment: seg, pointerTimeSec: 99 })).toBe(15);
    expect(resolveSelectTransportSeekTime({ seekPolicy: "pointerTime", segment: seg })).toBe(10);
  });
});

describe("playback rate", () => {
  afterEach(() => window.localStorage.clear());

  test.each([
    [1.3, 1.25],
    [1.125, 1],
    [0.875, 0.75],
    [9, 3],
    [0.1, 0.25],
    [Number.NaN, 1],
  ])("%s snaps to %s", (r, expected) => expect(snapWaveformPlaybackRate(r)).toBe(expected));

  test.each([
    ["1.3", 1.25],
    ["abc", 1],
    ["2", 2],
  ])("a stored %j reads back as %s", (raw, expected) => {
    window.localStorage.setItem(WAVEFORM_PREF_KEYS.playbackRate, raw);
    expect(readGlobalPlaybackRate()).toBe(expected);
  });

  test("labels", () => {
    expect(formatWaveformPlaybackRateLabel(1)).toBe("1x");
    expect(formatWaveformPlaybackRateLabel(0.75)).toBe("0.75x");
    expect(formatWaveformPlaybackRateLabel(2)).toBe("2x");
    expect(formatWaveformPlaybackRatePresetMenuLabel(1)).toBe("1.0");
    expect(formatWaveformPlaybackRatePresetMenuLabel(1.25)).toBe("1.25");
  });

  test("a legacy segment rate becomes the global rate once and its key goes", () => {
    window.localStorage.setItem(WAVEFORM_PREF_KEYS.legacySegmentPlaybackRate, "0.75");
    expect(migrateLegacySegmentPlaybackRateToGlobal()).toBe(0.75);
    expect(readGlobalPlaybackRate()).toBe(0.75);
    expect(window.localStorage.getItem(WAVEFORM_PREF_KEYS.legacySegmentPlaybackRate)).toBeNull();
    expect(migrateLegacySegmentPlaybackRateToGlobal()).toBeNull();
  });
});

describe("the dispatcher and the ordered seek", () => {
  function deps(over: Partial<TransportDispatchDeps> = {}) {
    const calls: string[] = [];
    const d: TransportDispatchDeps = {
      isReady: true,
      getDurationSec: () => 300,
      syncDisplayPlayheadAfterSeek: (t) => calls.push(`pin ${t}`),
      commitSeekUi: (t) => calls.push(`commit ${t}`),
      suppressPlaybackFollow: () => calls.push("suppress"),
      media: { setTime: (t) => calls.push(`setTime ${t}`), play: () => calls.push("play"), pause: () => calls.push("pause"), isPlaying: () => true },
      applySeek: (t, o) => void calls.push(`seek ${t} ${Boolean(o.suppressFollow)}`),
      runPlaySegment: ({ idx, playFrom, loop }) => void calls.push(`playSegment ${idx} ${JSON.stringify(playFrom)} ${loop}`),
      runToggleSegmentPlay: () => void calls.push("toggle"),
      resolvePlayFromInput: (idx, fromSec) => (idx === 2 ? { segment: seg, fromSec, displaySec: 4, authoritySec: 4 } : null),
      ...over,
    };
    return { d, calls };
  }

  test("each intent kind reaches its operation; nothing while not ready", async () => {
    const { d, calls } = deps();
    await dispatchTransportIntent({ kind: "seek", timeSec: 500, source: "blankTap", suppressFollow: true }, d);
    await dispatchTransportIntent({ kind: "pause" }, d);
    await dispatchTransportIntent({ kind: "playSegment", idx: 2, loop: true }, d);
    await dispatchTransportIntent({ kind: "playSegment", idx: 7 }, d);
    await dispatchTransportIntent({ kind: "toggleSegmentPlay" }, d);
    await dispatchTransportIntent({ kind: "selectSegmentTransport", idx: 2, source: "list", seekPolicy: "segmentStart" }, d);
    expect(calls).toEqual(["seek 300 true", "pause", 'playSegment 2 {"kind":"seek","timeSec":10} true', "toggle", "seek 10 true"]);
    const idle = deps({ isReady: false });
    await dispatchTransportIntent({ kind: "seek", timeSec: 3, source: "toolbar" }, idle.d);
    expect(idle.calls).toEqual([]);
  });

  test("a sticky resume time wins over the intent's", async () => {
    const { d, calls } = deps({ resolveSegmentResumeFromSec: () => 12 });
    await dispatchTransportIntent({ kind: "playSegment", idx: 2, fromSec: 14 }, d);
    expect(calls).toEqual(['playSegment 2 {"kind":"seek","timeSec":12} false']);
  });

  test("the ordered seek pins, snaps, seeks, then ends the pin and commits; a failure still ends the pin", async () => {
    const order: string[] = [];
    const args = {
      timeSec: -2,
      durationSec: 30,
      beginVisualSeek: (t: number, o: { deferViewportFrame: boolean }) => order.push(`begin ${t} ${o.deferViewportFrame}`),
      endVisualSeek: (t: number) => order.push(`end ${t}`),
      snapPlaybackViewportAfterSeek: (t: number) => order.push(`snap ${t}`),
      setTime: async (t: number) => void order.push(`setTime ${t}`),
      commitSeekUi: (t: number) => order.push(`commit ${t}`),
      suppressFollow: true,
      suppressPlaybackFollow: () => order.push("suppress"),
    };
    expect(await applyPeaksOrderedSeek(args)).toBe(0);
    expect(order).toEqual(["suppress", "begin 0 true", "snap 0", "setTime 0", "end 0", "commit 0"]);
    order.length = 0;
    const failing = { ...args, timeSec: 5, skipViewportSnap: true, suppressFollow: false, setTime: vi.fn(async () => Promise.reject(new Error("gone"))) };
    await expect(applyPeaksOrderedSeek(failing)).rejects.toThrow("gone");
    expect(order).toEqual(["begin 5 false", "end 5"]);
  });
});
