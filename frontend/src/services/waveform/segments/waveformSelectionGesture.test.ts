import { describe, expect, test, vi } from "vitest";
import { consumeWaveformSegmentPreviewViewportSync, createSegmentSelectTransport, markWaveformSegmentPreviewViewportSynced, type SegmentSelectTransportDeps } from "./waveformSelectionGesture";

function setup(over: Partial<SegmentSelectTransportDeps> = {}) {
  const state = { host: 0, projection: 0, playing: false };
  const deps = {
    isBusy: () => false,
    segmentCount: () => 5,
    hostSelectedIdx: () => state.host,
    projectionPrimaryIdx: () => state.projection,
    isPlaying: () => state.playing,
    moveEditorSelection: vi.fn((idx: number) => void (state.projection = idx)),
    setHostSelected: vi.fn((idx: number) => void (state.host = idx)),
    seekToSegment: vi.fn(),
    revealOnWaveform: vi.fn(),
    seekWithinSegment: vi.fn(),
    segmentBounds: (idx: number) => ({ start_sec: idx * 10, end_sec: idx * 10 + 5 }),
    focusShell: vi.fn(),
    notifyListSelect: vi.fn(),
    ...over,
  };
  return { t: createSegmentSelectTransport(deps), deps, state };
}

describe("waveform taps", () => {
  test("pressing another segment while paused selects, seeks to its start and reveals; the release only confirms", () => {
    const { t, deps } = setup();
    expect(t.gestureDown(2, "wfseg-1")).toBe(true);
    expect(deps.seekToSegment).toHaveBeenCalledTimes(1);
    expect(deps.revealOnWaveform).toHaveBeenCalledWith(2);
    t.gestureUp({ idx: 2, pointerTimeSec: 22, selectedIdxAtPointerDown: 0, viewportSyncedOnDown: true, sessionId: "wfseg-1" });
    expect(deps.seekToSegment).toHaveBeenCalledTimes(1);
    expect(deps.seekWithinSegment).not.toHaveBeenCalled();
    expect(deps.focusShell).toHaveBeenCalled();
  });

  test("while playing the press moves the selection only; the release seeks to the start", () => {
    const { t, deps, state } = setup();
    state.playing = true;
    expect(t.gestureDown(2, "wfseg-2")).toBe(false);
    expect(deps.seekToSegment).not.toHaveBeenCalled();
    t.gestureUp({ idx: 2, pointerTimeSec: 22, selectedIdxAtPointerDown: 0, viewportSyncedOnDown: false, sessionId: "wfseg-2" });
    expect(deps.seekToSegment).toHaveBeenCalledWith(2, "waveform");
  });

  test("tapping the already selected segment seeks to the tapped time within it", () => {
    const { t, deps } = setup();
    expect(t.gestureDown(0, "wfseg-3")).toBe(false);
    t.gestureUp({ idx: 0, pointerTimeSec: 7, selectedIdxAtPointerDown: 0, viewportSyncedOnDown: false, sessionId: "wfseg-3" });
    expect(deps.seekWithinSegment).toHaveBeenCalledWith(5);
  });

  test("during a view restore a selection neither seeks nor scrolls the waveform", () => {
    const { t, deps } = setup({ restorePending: () => true });
    t.gestureDown(3, "wfseg-4");
    t.selectSegmentAt(4, "waveform");
    expect(deps.seekToSegment).not.toHaveBeenCalled();
    expect(deps.revealOnWaveform).not.toHaveBeenCalled();
  });
});

describe("the selection operation by source", () => {
  test("re-clicking the selected list row reveals its line and does not seek", () => {
    const { t, deps } = setup();
    t.selectSegmentAt(0, "list");
    expect(deps.seekToSegment).not.toHaveBeenCalled();
    expect(deps.moveEditorSelection).toHaveBeenLastCalledWith(0, { shiftKey: false, toggle: false, reveal: true });
    t.selectSegmentAt(3, "list");
    expect(deps.seekToSegment).toHaveBeenCalledWith(3, "list");
    expect(deps.notifyListSelect).toHaveBeenCalledWith(3);
  });

  test("the selected row picked again while a paused read-through went on past it seeks to its start and claims Space", () => {
    // The playhead stands in segment 2 (20–25 s) after a read-through; segment 0 is still selected.
    const playhead = { sec: 21 };
    const claimRowPlayback = vi.fn();
    const playheadInSegment = (idx: number) => playhead.sec >= idx * 10 && playhead.sec < idx * 10 + 5;
    const { t, deps } = setup({ playheadInSegment, claimRowPlayback });
    t.selectSegmentAt(0, "list");
    expect(deps.seekToSegment).toHaveBeenCalledWith(0, "list");
    t.pressSelectedRow(0);
    expect(deps.seekToSegment).toHaveBeenCalledTimes(2);
    // With the playhead inside the row a pick keeps it there and only claims the row for Space.
    playhead.sec = 2;
    t.selectSegmentAt(0, "list");
    t.pressSelectedRow(0);
    expect(deps.seekToSegment).toHaveBeenCalledTimes(2);
    expect(claimRowPlayback.mock.calls).toEqual([[0], [0]]);
    expect(deps.notifyListSelect).toHaveBeenCalledTimes(4);
  });

  test.each(["list", "listAdvance", "listKeyboard"] as const)("a %s pick brings the row's band into view on the waveform, picked before or not", (source) => {
    const revealOnWaveform = vi.fn();
    const { t } = setup({ revealOnWaveform });
    t.selectSegmentAt(4, source);
    t.selectSegmentAt(2, source);
    t.selectSegmentAt(2, source);
    expect(revealOnWaveform.mock.calls).toEqual([[4], [2], [2]]);
  });

  test("context-menu and multi-select selections neither seek nor reveal", () => {
    const { t, deps } = setup();
    t.selectSegmentAt(3, "contextMenu");
    t.selectSegmentAt(4, "multiSelect");
    expect(deps.seekToSegment).not.toHaveBeenCalled();
    expect(deps.revealOnWaveform).not.toHaveBeenCalled();
  });

  test("busy editors and missing segments change nothing", () => {
    const { t, deps } = setup({ isBusy: () => true });
    t.selectSegmentAt(1, "waveform");
    expect(t.gestureDown(1, "s")).toBe(false);
    expect(deps.moveEditorSelection).not.toHaveBeenCalled();
    const other = setup();
    other.t.selectSegmentAt(9, "list");
    expect(other.deps.setHostSelected).not.toHaveBeenCalled();
  });
});

describe("preview-sync mark", () => {
  test("consumed once, only for its index and a matching session", () => {
    markWaveformSegmentPreviewViewportSynced(2, "a");
    expect(consumeWaveformSegmentPreviewViewportSync(3, "a")).toBe(false);
    expect(consumeWaveformSegmentPreviewViewportSync(2, "b")).toBe(false);
    expect(consumeWaveformSegmentPreviewViewportSync(2)).toBe(true);
    expect(consumeWaveformSegmentPreviewViewportSync(2)).toBe(false);
  });
});
