import { describe, expect, test } from "vitest";
import { nextListSelectSource, shouldRevealOnSegmentSelect, shouldSeekAfterSegmentSelect } from "./selectionRevealSeekPolicy";
import {
  playbackPassedDivertTarget,
  shouldClearPlaybackSelectionDivert,
  shouldMarkPlaybackSelectionDivert,
  shouldRevealTranscriptPlaybackFocus,
  USER_SCROLL_SUPPRESS_MS,
} from "./transcriptPlaybackFocus";
import { shouldDeferWaveformMount, waveformMountDeferTimeoutLine } from "../waveform/widget/waveformMountPolicy";

describe("selection seek and reveal", () => {
  test("re-clicking the selected list row reveals without seeking, even when the editor's projection moved", () => {
    const i = { source: "list" as const, idx: 4, projectionPrimaryIdx: 7, hostPrimaryIdx: 4 };
    expect(shouldSeekAfterSegmentSelect(i)).toBe(false);
    expect(shouldRevealOnSegmentSelect({ source: "list", idxChanged: false })).toBe(true);
    expect(shouldSeekAfterSegmentSelect({ ...i, idx: 5 })).toBe(true);
    // Unless the playhead has left the row: then the pick is a listen-jump back to it.
    expect(shouldSeekAfterSegmentSelect({ ...i, playheadInSegment: true })).toBe(false);
    expect(shouldSeekAfterSegmentSelect({ ...i, playheadInSegment: false })).toBe(true);
    expect(shouldSeekAfterSegmentSelect({ ...i, source: "waveform", playheadInSegment: false, projectionPrimaryIdx: 4 })).toBe(false);
  });

  test("the waveform compares with the editor's primary; Shift, toggle and context menus never seek", () => {
    expect(shouldSeekAfterSegmentSelect({ source: "waveform", idx: 4, projectionPrimaryIdx: 4, hostPrimaryIdx: 2 })).toBe(false);
    expect(shouldSeekAfterSegmentSelect({ source: "waveform", idx: 4, projectionPrimaryIdx: -1, hostPrimaryIdx: 2 })).toBe(true);
    expect(shouldSeekAfterSegmentSelect({ source: "waveform", idx: 4, projectionPrimaryIdx: 4, hostPrimaryIdx: 4, forceSeek: true })).toBe(true);
    expect(shouldSeekAfterSegmentSelect({ source: "waveform", idx: 5, projectionPrimaryIdx: 4, hostPrimaryIdx: 4, shiftKey: true })).toBe(false);
    expect(shouldSeekAfterSegmentSelect({ source: "contextMenu", idx: 5, projectionPrimaryIdx: 4, hostPrimaryIdx: 4 })).toBe(false);
    expect(shouldRevealOnSegmentSelect({ source: "multiSelect", idxChanged: true })).toBe(false);
    expect(shouldRevealOnSegmentSelect({ source: "waveform", idxChanged: true, forceSeek: true })).toBe(false);
    expect(shouldRevealOnSegmentSelect({ source: "waveform", idxChanged: false })).toBe(false);
  });

  test("two list picks 300 ms apart are list then advance; 500 ms apart list twice", () => {
    const s = { lastAtMs: -1e9 };
    expect([nextListSelectSource(1000, s), nextListSelectSource(1300, s), nextListSelectSource(1800, s)]).toEqual(["list", "listAdvance", "list"]);
  });
});

describe("transcript playback follow", () => {
  const base = { enabled: true, isPlaying: true, focusIdx: 5, prevFocusIdx: 4, userScrollSuppressUntilMs: 0, nowMs: 10_000, selectionDiverted: false };
  test("scrolls on a segment change, not on the first focus, not while diverted or suppressed", () => {
    expect(shouldRevealTranscriptPlaybackFocus(base)).toBe(true);
    expect(shouldRevealTranscriptPlaybackFocus({ ...base, prevFocusIdx: -1 })).toBe(false);
    expect(shouldRevealTranscriptPlaybackFocus({ ...base, prevFocusIdx: 5 })).toBe(false);
    expect(shouldRevealTranscriptPlaybackFocus({ ...base, selectionDiverted: true })).toBe(false);
    expect(shouldRevealTranscriptPlaybackFocus({ ...base, enabled: false })).toBe(false);
  });

  test("a user scroll holds the follow back for 1.8 s", () => {
    const until = 10_000 + USER_SCROLL_SUPPRESS_MS;
    expect(shouldRevealTranscriptPlaybackFocus({ ...base, nowMs: 11_799, userScrollSuppressUntilMs: until })).toBe(false);
    expect(shouldRevealTranscriptPlaybackFocus({ ...base, nowMs: 11_800, userScrollSuppressUntilMs: until })).toBe(true);
  });

  test("a selection ahead of playback diverts until playback passes it or reaches it", () => {
    expect(shouldMarkPlaybackSelectionDivert({ isPlaying: true, selectedIdx: 40, focusIdx: 12 })).toBe(true);
    expect(shouldMarkPlaybackSelectionDivert({ isPlaying: false, selectedIdx: 40, focusIdx: 12 })).toBe(false);
    expect(playbackPassedDivertTarget(12, 40, 39)).toBe(false);
    expect(playbackPassedDivertTarget(12, 40, 41)).toBe(true);
    expect(playbackPassedDivertTarget(50, 40, 39)).toBe(true);
    expect(shouldClearPlaybackSelectionDivert({ isPlaying: true, selectionDiverted: true, primaryIdx: 40, focusIdx: 40 })).toBe(true);
    expect(shouldClearPlaybackSelectionDivert({ isPlaying: true, selectionDiverted: true, primaryIdx: 40, focusIdx: 20 })).toBe(false);
    expect(shouldClearPlaybackSelectionDivert({ isPlaying: false, selectionDiverted: true, primaryIdx: 40, focusIdx: 20 })).toBe(true);
  });
});

describe("mount gate", () => {
  const loading = { backgroundPeaksEnabled: true, peaksLoading: true, hasPeakCache: false, peaksUnavailable: false };
  test.each([
    [600, loading, true],
    [1800, loading, true],
    [2400, loading, false],
    [600, { ...loading, hasPeakCache: true }, false],
    [600, { ...loading, peaksUnavailable: true }, false],
    [600, { ...loading, peaksLoading: false }, false],
  ])("a %i s medium defers: %o -> %s", (durationSec, rest, deferred) => expect(shouldDeferWaveformMount({ durationSec, ...rest })).toBe(deferred));
  test("the parity line of the fallback", () => expect(waveformMountDeferTimeoutLine()).toBe("defer_timeout_ms=90000 fallback=decode"));
});
