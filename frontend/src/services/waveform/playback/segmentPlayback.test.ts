import { describe, expect, test } from "vitest";
import type { SegmentDto } from "../../../ipc/projectTypes";
import { coalesceFrozenRanges, resolveFrozenPlaybackSkipTargetSec } from "./frozenPlaybackSkip";
import { resolveSegmentIdxContainingPlayhead, resolveSegmentPauseFreezeSec } from "./playbackSession";
import { resolveGlobalTogglePlay, resolveSessionTogglePlay } from "./playbackSessionToggle";
import { armSegmentPlaybackSession } from "./segmentPlaybackBound";
import { resolveSegmentPlaybackStructureRemap } from "./segmentPlaybackStructureRemap";
import { resolveSegmentResumeFromSec, resolveStickySegmentSpaceFromSec } from "./segmentResumeFromSec";
import { resolveWaveformPlayheadChromeMode } from "../render/waveformPlayheadChrome";
import { createSegmentPlayActions } from "./segmentPlayActions";
import { resolveLoopTogglePlayOptions, resolveSegmentBoundArmAfterPlayStart } from "./segmentPlayBoundArm";
import { createSegmentPlaybackBoundSync } from "./segmentPlaybackBoundSync";
import { createSegmentPlaybackState } from "./segmentPlaybackState";
import type { MediaPlaybackHost } from "./transport/resolveMediaPlaybackHost";

const segment = (start: number, end: number, frozen = false): SegmentDto => ({
  uid: `u${start}`,
  idx: 0,
  start_sec: start,
  end_sec: end,
  text: "",
  confidence: null,
  low_confidence: false,
  detail: null,
  kind: null,
  text_stage: "draft" as SegmentDto["text_stage"],
  frozen,
});

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

// A media host whose time the test moves, and a waveform around the segment playback state.
function rig(segments: SegmentDto[], selectedIdx = 0) {
  // engine: where the audio is when it lags the display (null: with the display).
  const media = { playing: false, time: 0, engine: null as number | null, calls: [] as string[] };
  const host: MediaPlaybackHost = {
    play: async (untilSec) => void ((media.playing = true), media.calls.push(untilSec === undefined ? "play" : `play until ${untilSec}`)),
    hold: async (untilSec) => void media.calls.push(`hold ${untilSec}`),
    pause: async () => void ((media.playing = false), media.calls.push("pause")),
    setTime: async (t) => void ((media.time = t), media.calls.push(`seek ${t}`)),
    getCurrentTime: () => media.time,
    getDisplayTime: () => media.time,
    getEngineTime: () => media.engine ?? Number.POSITIVE_INFINITY,
    isPlaying: () => media.playing,
    setPlaybackRate: async () => {},
    gateHost: {},
    isNative: true,
  };
  const view = { selectedIdx, pinned: [] as number[], committed: [] as number[], frames: [] as (() => void)[] };
  const st = createSegmentPlaybackState({
    getHost: () => host,
    isReady: () => true,
    getSegments: () => segments,
    getSelectedIdx: () => view.selectedIdx,
    getDisplaySec: () => media.time,
    pinDisplay: (t) => view.pinned.push(t),
    commitCurrentTime: (t) => view.committed.push(t),
    applyGlobalRate: () => {},
    orderedSegmentSeek: (t) => host.setTime(t),
    nextFrame: (run) => view.frames.push(run),
  });
  const actions = createSegmentPlayActions(st);
  const sync = createSegmentPlaybackBoundSync(st);
  return { media, host, view, st, actions, sync };
}

describe("segment end bound", () => {
  test("10.0-12.5 played from 10.0: arms at 10.01, stops at the 12.49 tick and draws 12.5", async () => {
    const r = rig([segment(10, 12.5), segment(13, 15)]);
    await r.actions.playSegmentAtIndex(0, { fromSec: 10 });
    // The engine is told the end too: it sounds nothing past it whenever this page's stop comes.
    expect(r.media.calls).toEqual(["seek 10", "play until 12.5"]);
    expect(r.st.fields.bound).toMatchObject({ startSec: 10, endSec: 12.5, armed: false });
    expect(r.st.fields.selectedPlaying).toBe(true);
    for (const t of [10.01, 11, 12.3, 12.45]) {
      r.media.time = t;
      r.sync.tick(t);
      expect(r.media.playing).toBe(true);
    }
    expect(r.st.fields.bound?.armed).toBe(true);
    r.media.time = 12.53;
    r.sync.tick(12.49);
    await flush();
    expect(r.media.playing).toBe(false);
    expect(r.view.pinned.at(-1)).toBe(12.5);
    expect(r.view.committed.at(-1)).toBe(12.5);
    expect(r.st.fields.selectedPlaying).toBe(false);
    expect(r.st.fields.autoStoppedIdx).toBe(0);
  });

  test.each([
    ["another segment selected lets the play go on: the engine's end is lifted", (r: ReturnType<typeof rig>) => void (r.view.selectedIdx = 1), "hold null"],
    ["the segment's end moved later: the engine's end moves with it", (_r: ReturnType<typeof rig>, list: SegmentDto[]) => void (list[0].end_sec = 12.8), "hold 12.8"],
  ] as const)("while a segment plays, %s", async (_name, change, call) => {
    const list = [segment(10, 12.5), segment(13, 15)];
    const r = rig(list);
    await r.actions.playSegmentAtIndex(0, { fromSec: 10 });
    r.media.time = 11;
    r.sync.tick(11);
    change(r, list);
    r.sync.tick(11);
    r.sync.tick(11.1);
    await flush();
    expect(r.media.calls).toEqual(["seek 10", "play until 12.5", call]);
    expect(r.media.playing).toBe(true);
  });

  test("the stop at a segment's end is not overtaken by a lifted engine end", async () => {
    const r = rig([segment(10, 12.5), segment(13, 15)]);
    await r.actions.playSegmentAtIndex(0, { fromSec: 10 });
    r.sync.tick(11);
    r.media.time = 12.5;
    r.sync.tick(12.5);
    r.sync.tick(12.52);
    await flush();
    expect(r.media.calls).toEqual(["seek 10", "play until 12.5", "pause"]);
  });

  test("a display ahead of the engine after a restart waits for the audio to reach the end", async () => {
    const r = rig([segment(0, 2)]);
    await r.actions.playSegmentAtIndex(0, { fromSec: 0 });
    r.media.engine = 0.01;
    r.sync.tick(0.2);
    r.media.engine = 1.87;
    r.sync.tick(1.995);
    await flush();
    expect(r.media.playing).toBe(true);
    r.media.engine = 1.99;
    r.sync.tick(2.1);
    await flush();
    expect(r.media.playing).toBe(false);
    expect(r.view.pinned.at(-1)).toBe(2);
  });

  test("a replay from the start after a natural stop: a stale tick at the end does not stop again", async () => {
    const r = rig([segment(10, 12.5)]);
    await r.actions.playSegmentAtIndex(0, { fromSec: 10 });
    r.sync.tick(10.01);
    r.media.time = 12.5;
    r.sync.tick(12.49);
    await flush();
    // Space replays from the start: the auto-stopped marker gives the start.
    await r.actions.toggleSelectedWaveformPlayImpl();
    expect(r.media.calls.slice(-2)).toEqual(["seek 10", "play until 12.5"]);
    r.sync.enforceSegmentPlaybackBound(12.5);
    await flush();
    expect(r.media.playing).toBe(true);
    r.sync.enforceSegmentPlaybackBound(10.02);
    r.sync.enforceSegmentPlaybackBound(12.49);
    await flush();
    expect(r.media.playing).toBe(false);
  });

  test("loop on: the end-stop pause restarts the segment from its start and the Stop look stays", async () => {
    const r = rig([segment(10, 12.5)]);
    await r.actions.handleToggleSelectedWaveformLoop();
    expect(r.st.fields.loop).toBe(true);
    r.media.time = 11;
    r.sync.tick(11);
    r.media.time = 12.49;
    r.sync.tick(12.49);
    await flush();
    expect(r.media.playing).toBe(false);
    r.sync.syncSelectedSegmentPlayingUi(12.49);
    expect(r.st.fields.selectedPlaying).toBe(true);
    r.actions.loopReplayAfterStop();
    expect(r.view.frames).toHaveLength(1);
    r.view.frames[0]();
    await flush();
    expect(r.media.playing).toBe(true);
    expect(r.media.time).toBe(10);
  });

  test("a mid-segment pause resumes at the freeze point", async () => {
    const r = rig([segment(10, 12.5)]);
    await r.actions.playSegmentAtIndex(0);
    r.media.time = 11.2;
    r.sync.tick(11.2);
    await r.actions.toggleSelectedWaveformPlayImpl();
    await flush();
    expect(r.media.playing).toBe(false);
    expect(r.st.fields.anchor).toEqual({ idx: 0, timeSec: 11.2 });
    r.media.time = 3;
    await r.actions.toggleSelectedWaveformPlayImpl();
    expect(r.media.calls.at(-2)).toBe("seek 11.2");
  });

  test("starting segment play during global play seeks without pausing and hands the engine the segment's end", async () => {
    const r = rig([segment(10, 12.5), segment(20, 22)], 1);
    r.st.beginGlobalPlayback();
    r.media.playing = true;
    r.media.time = 5;
    await r.actions.toggleSelectedWaveformPlayImpl();
    expect(r.media.calls).toEqual(["seek 20", "hold 22"]);
    expect(r.st.getPlaybackSession()).toEqual({ kind: "segment", idx: 1 });
  });
});

describe("frozen skip", () => {
  test("global play across 20-25 and 25.01-30 jumps once to 30.0; no jump at 29.99", async () => {
    const r = rig([segment(0, 19), segment(20, 25, true), segment(25.01, 30, true), segment(30, 40)], 0);
    r.st.beginGlobalPlayback();
    r.media.playing = true;
    r.media.time = 20.2;
    r.sync.tick(20.2);
    r.sync.tick(20.25);
    await flush();
    expect(r.media.calls).toEqual(["seek 30"]);
    expect(r.view.pinned).toEqual([30]);
    expect(resolveFrozenPlaybackSkipTargetSec(29.99, [segment(20, 25, true), segment(25.01, 30, true)])).toBeNull();
  });

  test("scoped segment play never skips", async () => {
    const r = rig([segment(20, 25, true)]);
    await r.actions.playSegmentAtIndex(0, { fromSec: 20 });
    r.sync.tick(21);
    await flush();
    expect(r.media.calls).toEqual(["seek 20", "play until 25"]);
  });

  test("windows merge runs within 0.02 s and skip unfrozen or empty spans", () => {
    expect(coalesceFrozenRanges([segment(1, 2, true), segment(2.02, 3, true), segment(3.5, 4, true), segment(5, 5, true), segment(6, 7)])).toEqual([
      { startSec: 1, endSec: 3 },
      { startSec: 3.5, endSec: 4 },
    ]);
  });
});

describe("session and resume rules", () => {
  const base = { isPlaying: false, session: null, segmentStillExists: true, playheadContainingIdx: -1, selectedSegmentIdx: -1, preferGlobalSpace: false };
  test.each([
    ["playing pauses keeping the session", { isPlaying: true }, { kind: "pauseKeepingSession" }],
    ["sticky session 4 with 7 selected plays 7", { session: { kind: "segment", idx: 4 }, playheadContainingIdx: 4, selectedSegmentIdx: 7 }, { kind: "resumeSegment", idx: 7 }],
    ["segment session resumes the playhead segment", { session: { kind: "segment", idx: 4 }, playheadContainingIdx: 5 }, { kind: "resumeSegment", idx: 5 }],
    ["blank-seek arm plays globally with a selection", { preferGlobalSpace: true, selectedSegmentIdx: 2 }, { kind: "startGlobal" }],
    ["gone session segment falls through to global", { session: { kind: "segment", idx: 9 }, segmentStillExists: false, selectedSegmentIdx: 1 }, { kind: "resumeSegment", idx: 1 }],
    ["no session, selection plays it", { selectedSegmentIdx: 3, playheadContainingIdx: 1 }, { kind: "resumeSegment", idx: 3 }],
    ["nothing at all starts global", {}, { kind: "startGlobal" }],
  ])("%s", (_n, over, expected) => {
    expect(resolveSessionTogglePlay({ ...base, ...(over as object) })).toEqual(expected);
  });

  test("global toggle", () => {
    expect(resolveGlobalTogglePlay({ isPlaying: true, session: { kind: "segment", idx: 1 } })).toEqual({ kind: "exitSegmentToGlobal" });
    expect(resolveGlobalTogglePlay({ isPlaying: true, session: { kind: "global" } })).toEqual({ kind: "pauseKeepingSession" });
    expect(resolveGlobalTogglePlay({ isPlaying: false, session: null })).toEqual({ kind: "startGlobal" });
  });

  test("playhead segment: seam belongs right, tail of the last, nearest with the higher index on a tie", () => {
    const list = [segment(0, 2), segment(2, 4), segment(6, 8)];
    expect(resolveSegmentIdxContainingPlayhead(list, 2)).toBe(1);
    expect(resolveSegmentIdxContainingPlayhead(list, 8.04)).toBe(2);
    expect(resolveSegmentIdxContainingPlayhead(list, 5)).toBe(2);
    expect(resolveSegmentIdxContainingPlayhead(list, 4.5)).toBe(1);
    expect(resolveSegmentIdxContainingPlayhead([], 1)).toBe(-1);
  });

  test("resume, sticky Space, freeze, loop options, bound arming and chrome", () => {
    const range = { start: 10, end: 12.5 };
    expect(resolveSegmentResumeFromSec({ segment: range, targetIdx: 1, explicitFromSec: 11, autoStoppedIdx: 1, pausedAnchor: null })).toBe(11);
    expect(resolveSegmentResumeFromSec({ segment: range, targetIdx: 1, autoStoppedIdx: 1, pausedAnchor: { idx: 1, timeSec: 11.5 } })).toBe(10);
    expect(resolveSegmentResumeFromSec({ segment: range, targetIdx: 1, autoStoppedIdx: null, pausedAnchor: { idx: 1, timeSec: 11.5 } })).toBe(11.5);
    expect(resolveSegmentResumeFromSec({ segment: range, targetIdx: 1, autoStoppedIdx: null, pausedAnchor: { idx: 2, timeSec: 11.5 } })).toBeUndefined();
    expect(resolveStickySegmentSpaceFromSec({ segment: range, displaySec: 12.49, authoritySec: 0 })).toBe(10);
    expect(resolveStickySegmentSpaceFromSec({ segment: range, displaySec: 10.02, authoritySec: 12.5 })).toBe(10);
    expect(resolveStickySegmentSpaceFromSec({ segment: range, displaySec: 11, authoritySec: 12.5 })).toBeUndefined();
    expect(resolveSegmentPauseFreezeSec({ displaySec: 11.04, authoritySec: 11 })).toBe(11.04);
    expect(resolveSegmentPauseFreezeSec({ displaySec: Number.NaN, authoritySec: Number.NaN })).toBe(0);
    expect(resolveLoopTogglePlayOptions({ playheadSec: 12.46, rangeStart: 10, rangeEnd: 12.5 })).toEqual({ fromSec: 10, loop: true });
    expect(resolveLoopTogglePlayOptions({ playheadSec: 11, rangeStart: 10, rangeEnd: 12.5 })).toEqual({ loop: true });
    expect(resolveSegmentBoundArmAfterPlayStart({ startAtSec: 11, rangeStart: 10, rangeEnd: 12.5, generation: 3 }).bound?.armed).toBe(true);
    expect(resolveSegmentBoundArmAfterPlayStart({ startAtSec: 10.02, rangeStart: 10, rangeEnd: 12.5, generation: 3 }).bound?.armed).toBe(false);
    expect(resolveSegmentBoundArmAfterPlayStart({ startAtSec: 13, rangeStart: 10, rangeEnd: 12.5, generation: 3 })).toEqual({ bound: null, unboundedGeneration: 3 });
    const stale = { startSec: 10, endSec: 12.5, generation: 1, armed: false };
    expect(armSegmentPlaybackSession(stale, 12.5)).toBe(false);
    expect(armSegmentPlaybackSession(stale, 12.6)).toBe(true);
    expect(resolveWaveformPlayheadChromeMode({ session: null, isPlaying: true, isSelectedSegmentPlaying: false, preferGlobalSpace: false })).toBe("global");
    expect(resolveWaveformPlayheadChromeMode({ session: { kind: "global" }, isPlaying: false, isSelectedSegmentPlaying: true, preferGlobalSpace: false })).toBe("segment");
  });

  test("after a merge while stopped at the first one's end the next play resumes inside the merged segment", () => {
    const merged = [segment(10, 15)];
    expect(resolveSegmentPlaybackStructureRemap({ playheadSec: 12.5, segments: merged, hadAutoStopped: true, hadAnchor: false })).toEqual({
      idx: 0,
      autoStoppedIdx: null,
      pausedAnchor: { idx: 0, timeSec: 12.5 },
    });
    expect(resolveSegmentPlaybackStructureRemap({ playheadSec: 14.99, segments: merged, hadAutoStopped: true, hadAnchor: false }).autoStoppedIdx).toBe(0);
  });
});
