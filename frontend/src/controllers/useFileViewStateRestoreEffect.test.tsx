import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { armFileViewRestore, clearFileViewRestore, peekFileViewRestorePendingForFile } from "../services/editor/fileViewState";
import { readStoredWaveformPxPerSec } from "../services/waveform/waveformPrefs";
import { getTranscriptProjectionSnapshot, registerTranscriptEditorView, transcriptProjectionStore, type TranscriptEditorHandle } from "../services/editor/transcriptEditorRegistry";
import {
  applyFileViewRestoreReveal,
  applyFileViewRestoreSeek,
  applyFileViewRestoreSelection,
  FILE_VIEW_RESTORE_RETRY_MS,
  shouldSkipMediaResetForFileViewRestore,
  useFileViewRestoreZoom,
  useFileViewStateRestoreEffect,
} from "./useFileViewStateRestoreEffect";

afterEach(() => {
  clearFileViewRestore();
  window.localStorage.clear();
});

const saved = { playheadSec: 3, selectedSegmentUid: null, tierScrollLeftPx: 0, layoutPxPerSec: 120, updatedAtMs: 1 };

describe("restoring the saved zoom", () => {
  test("applies once per pending restore of the open file and stores the zoom", () => {
    armFileViewRestore("f", saved);
    const setZoom = vi.fn();
    const { rerender } = renderHook(({ address }) => useFileViewRestoreZoom("f", address, setZoom), { initialProps: { address: "/asset/a" } });
    rerender({ address: "/asset/b" });
    expect(setZoom.mock.calls).toEqual([[120]]);
    expect(readStoredWaveformPxPerSec()).toBe(120);
    expect(peekFileViewRestorePendingForFile("f")?.zoomApplied).toBe(true);
  });

  test("waits for a medium and ignores another file's restore", () => {
    armFileViewRestore("other", saved);
    const setZoom = vi.fn();
    renderHook(() => useFileViewRestoreZoom("f", "/asset/a", setZoom));
    armFileViewRestore("f", saved);
    renderHook(() => useFileViewRestoreZoom("f", null, setZoom));
    expect(setZoom).not.toHaveBeenCalled();
    expect(shouldSkipMediaResetForFileViewRestore(peekFileViewRestorePendingForFile("f"), "f")).toBe(true);
    expect(shouldSkipMediaResetForFileViewRestore(peekFileViewRestorePendingForFile("f"), "g")).toBe(false);
  });
});

describe("restoring the saved selection and its place on the waveform", () => {
  const segments = [
    { uid: "u0", start_sec: 0, end_sec: 2 },
    { uid: "u1", start_sec: 10, end_sec: 12 },
    { uid: "u2", start_sec: 30, end_sec: 32 },
  ];
  const withUid = (uid: string | null, layoutPxPerSec = 100) => ({ ...saved, selectedSegmentUid: uid, layoutPxPerSec });

  // A mounted transcript editor whose selection moves when asked.
  function mountEditor(lineCount: number) {
    const select = vi.fn((idx: number) => {
      transcriptProjectionStore.setState({ primaryIdx: idx });
      return true;
    });
    registerTranscriptEditorView({ select } as unknown as TranscriptEditorHandle);
    transcriptProjectionStore.setState({ primaryIdx: 0, lineCount });
    return select;
  }

  function tierOfWidth(width: number) {
    const tier = document.createElement("div");
    Object.defineProperty(tier, "clientWidth", { value: width });
    return tier;
  }

  afterEach(() => {
    registerTranscriptEditorView(null);
    transcriptProjectionStore.setState({ primaryIdx: -1, lineCount: 0 });
    vi.useRealTimers();
  });

  test("selects the saved segment in the editor and the host, centred, and selects it again when the editor is re-created", () => {
    armFileViewRestore("f", withUid("u2"));
    const pending = peekFileViewRestorePendingForFile("f")!;
    const select = mountEditor(3);
    const host = vi.fn();
    expect(applyFileViewRestoreSelection(pending, segments, host)).toBe(true);
    expect(select).toHaveBeenCalledWith(2, expect.objectContaining({ reveal: true, revealCentered: true }));
    expect(host).toHaveBeenCalledWith(2);
    expect(pending.selectionApplied).toBe(true);
    transcriptProjectionStore.setState({ primaryIdx: 0 });
    applyFileViewRestoreSelection(pending, segments, host);
    expect(select).toHaveBeenCalledTimes(2);
  });

  test("waits for the editor and gives up after 40 tries; a deleted segment needs no selection", () => {
    armFileViewRestore("f", withUid("u2"));
    const pending = peekFileViewRestorePendingForFile("f")!;
    for (let i = 0; i < 39; i++) applyFileViewRestoreSelection(pending, segments, () => {});
    expect(pending.selectionApplied).toBe(false);
    applyFileViewRestoreSelection(pending, segments, () => {});
    expect(pending.selectionApplied).toBe(true);
    armFileViewRestore("f", withUid("gone"));
    const other = peekFileViewRestorePendingForFile("f")!;
    expect(applyFileViewRestoreSelection(other, segments, () => {})).toBe(false);
    expect(other.selectionApplied).toBe(true);
  });

  test("the hook retries every 50 ms until the editor has mounted", () => {
    vi.useFakeTimers();
    armFileViewRestore("f", withUid("u1"));
    const host = vi.fn();
    renderHook(() =>
      useFileViewStateRestoreEffect({ fileId: "f", mediaAddress: "/a", layoutPxPerSec: 56, ready: false, segments, tier: null, timelineWidthPx: 0, durationSec: 60, setZoom: () => {}, selectHost: host }),
    );
    expect(host).not.toHaveBeenCalled();
    mountEditor(3);
    act(() => vi.advanceTimersByTime(FILE_VIEW_RESTORE_RETRY_MS));
    expect(host).toHaveBeenCalledWith(1);
  });

  const reveal = (tier: HTMLElement | null, layoutPxPerSec = 100) => ({
    fileId: "f",
    mediaAddress: "/a",
    layoutPxPerSec,
    ready: true,
    segments,
    tier,
    timelineWidthPx: 6000,
    durationSec: 60,
  });

  test("once the layout has the saved zoom, the saved segment is centred on the waveform and the step is done", () => {
    armFileViewRestore("f", withUid("u2"));
    const pending = peekFileViewRestorePendingForFile("f")!;
    const tier = tierOfWidth(1000);
    expect(applyFileViewRestoreReveal(pending, reveal(tier, 56))).toBe(false);
    expect([pending.zoomLayoutSeen, pending.scrollApplied]).toEqual([true, false]);
    expect(applyFileViewRestoreReveal(pending, reveal(tier, 100.04))).toBe(false);
    expect(tier.scrollLeft).toBe(3000 - (1000 - 200) / 2);
    expect(pending.scrollApplied).toBe(true);
  });

  test("a tier without width is retried 40 times, then the step ends without revealing", () => {
    armFileViewRestore("f", withUid("u2"));
    const pending = peekFileViewRestorePendingForFile("f")!;
    const tier = tierOfWidth(0);
    for (let i = 0; i < 39; i++) expect(applyFileViewRestoreReveal(pending, reveal(tier))).toBe(true);
    expect(applyFileViewRestoreReveal(pending, reveal(tier))).toBe(false);
    expect([pending.scrollApplied, tier.scrollLeft]).toEqual([true, 0]);
  });

  test("without playback the restore settles a second after its reveal and the selection is the user's again", () => {
    vi.useFakeTimers();
    armFileViewRestore("f", withUid("u2"));
    mountEditor(3);
    const tier = tierOfWidth(1000);
    const input = { fileId: "f", mediaAddress: "/a", layoutPxPerSec: 100, ready: true, segments, tier, timelineWidthPx: 6000, durationSec: 60, setZoom: () => {}, selectHost: () => {} };
    renderHook(() => useFileViewStateRestoreEffect(input));
    expect(peekFileViewRestorePendingForFile("f")?.scrollApplied).toBe(true);
    act(() => vi.advanceTimersByTime(999));
    expect(peekFileViewRestorePendingForFile("f")).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(peekFileViewRestorePendingForFile("f")).toBeNull();
    transcriptProjectionStore.setState({ primaryIdx: 0 });
    act(() => vi.advanceTimersByTime(200));
    expect(getTranscriptProjectionSnapshot().primaryIdx).toBe(0);
  });
});

describe("restoring the saved playhead", () => {
  const segments = [
    { uid: "u0", start_sec: 0, end_sec: 2 },
    { uid: "u1", start_sec: 10, end_sec: 12 },
    { uid: "late", start_sec: 58.5, end_sec: 59.5 },
  ];
  const arm = (playheadSec: number, uid: string | null) => {
    armFileViewRestore("f", { ...saved, playheadSec, selectedSegmentUid: uid });
    return peekFileViewRestorePendingForFile("f")!;
  };
  const seekInput = (seekToSec: (t: number) => void, over: Partial<{ ready: boolean; audioReady: boolean; durationSec: number }> = {}) => ({
    ready: true,
    audioReady: true,
    durationSec: 60,
    segments,
    seekToSec,
    ...over,
  });

  test.each([
    ["a saved segment seeks to its start", 40, "u1", 10],
    ["a saved segment 1.5 s before the end restarts at 0", 40, "late", 0],
    ["without a segment a second before the saved playhead", 30, null, 29],
    ["without a segment near the end restarts at 0", 58.5, null, 0],
    ["a deleted segment falls back to the saved playhead", 30, "gone", 29],
  ])("%s", (_name, playheadSec, uid, target) => {
    const pending = arm(playheadSec, uid);
    const seek = vi.fn();
    const sync = vi.fn();
    const suppress = vi.fn();
    applyFileViewRestoreSeek(pending, { ...seekInput(seek), syncDisplayPlayheadAfterSeek: sync, suppressFollowForSelectionSeek: suppress });
    expect(seek.mock.calls).toEqual([[target]]);
    expect(sync.mock.calls).toEqual([[target]]);
    expect(suppress).toHaveBeenCalledBefore(seek);
    expect(pending.seekApplied).toBe(true);
  });

  test("waits for the waveform and the audio, seeks once, and seeks again after the widget was re-created", () => {
    const pending = arm(30, "u1");
    const seek = vi.fn();
    applyFileViewRestoreSeek(pending, seekInput(seek, { audioReady: false }));
    applyFileViewRestoreSeek(pending, seekInput(seek, { ready: false }));
    expect(seek).not.toHaveBeenCalled();
    applyFileViewRestoreSeek(pending, seekInput(seek));
    applyFileViewRestoreSeek(pending, seekInput(seek));
    expect(seek).toHaveBeenCalledTimes(1);
    applyFileViewRestoreSeek(pending, seekInput(seek, { ready: false }));
    expect(pending.seekApplied).toBe(false);
    applyFileViewRestoreSeek(pending, seekInput(seek));
    expect(seek).toHaveBeenCalledTimes(2);
  });

  test("without a segment the seek waits for a known duration", () => {
    const pending = arm(30, null);
    const seek = vi.fn();
    applyFileViewRestoreSeek(pending, seekInput(seek, { durationSec: 0 }));
    expect(seek).not.toHaveBeenCalled();
    applyFileViewRestoreSeek(pending, seekInput(seek));
    expect(seek.mock.calls).toEqual([[29]]);
  });

  // The hook on a 60 s file at the saved zoom with a tier of 1000 px; the restore has no segment.
  type HookProps = { audioReady: boolean; seekToSec?: (t: number) => void };
  function mountRestore(initialProps: HookProps) {
    arm(30, null);
    const tier = document.createElement("div");
    Object.defineProperty(tier, "clientWidth", { value: 1000 });
    const base = { fileId: "f", mediaAddress: "/a", layoutPxPerSec: 120, ready: true, segments, tier, timelineWidthPx: 7200, durationSec: 60, setZoom: () => {}, selectHost: () => {} };
    return renderHook((p: HookProps) => useFileViewStateRestoreEffect({ ...base, ...p }), { initialProps });
  }

  test("the hook seeks when the audio is ready, and the restore settles a second after both the reveal and the seek", () => {
    vi.useFakeTimers();
    try {
      const seek = vi.fn();
      const { rerender } = mountRestore({ audioReady: false, seekToSec: seek });
      expect(peekFileViewRestorePendingForFile("f")?.scrollApplied).toBe(true);
      act(() => vi.advanceTimersByTime(1500));
      expect(seek).not.toHaveBeenCalled();
      expect(peekFileViewRestorePendingForFile("f")).not.toBeNull();
      rerender({ audioReady: true, seekToSec: seek });
      expect(seek.mock.calls).toEqual([[29]]);
      act(() => vi.advanceTimersByTime(1000));
      expect(peekFileViewRestorePendingForFile("f")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  test("when the audio fails to load the seek is given up and the restore still settles", () => {
    vi.useFakeTimers();
    try {
      const seek = vi.fn();
      const { rerender } = mountRestore({ audioReady: false, seekToSec: seek });
      act(() => vi.advanceTimersByTime(1500));
      expect(peekFileViewRestorePendingForFile("f")).not.toBeNull();
      rerender({ audioReady: false });
      act(() => vi.advanceTimersByTime(1000));
      expect(peekFileViewRestorePendingForFile("f")).toBeNull();
      expect(seek).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });
});
