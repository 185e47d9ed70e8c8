// Selecting segments from the waveform and the list. A tap on the waveform is split in two: the
// press already moves the editor's selection, seeks to the segment start and reveals it (while
// paused), and the release only confirms or seeks within an already selected segment. The one
// selection operation behind both views decides, by source, whether a selection also seeks and
// reveals, and a one-shot mark tells it that a press already did that work.
import {
  isListSelectSource,
  isWaveformSelectSource,
  shouldRevealOnSegmentSelect,
  shouldSeekAfterSegmentSelect,
  type SegmentSelectSource,
} from "../../editor/selectionRevealSeekPolicy";
import type { SelectionGestureUp } from "./waveformSegmentOverlayGestures";
import { selectionProfileBegin, selectionProfileScheduleFlush, selectionProfileTime } from "../../ui/selectionLatencyProfile";

let mark: { idx: number; sessionId: string | null } = { idx: -1, sessionId: null };

export function markWaveformSegmentPreviewViewportSynced(idx: number, sessionId: string | null): void {
  mark = { idx, sessionId };
}

export function clearWaveformSegmentPreviewViewportSync(): void {
  mark = { idx: -1, sessionId: null };
}

// True (and the mark cleared) only for the marked index when the session ids do not contradict.
export function consumeWaveformSegmentPreviewViewportSync(idx: number, sessionId?: string | null): boolean {
  if (mark.idx < 0 || mark.idx !== idx) return false;
  if (sessionId && mark.sessionId && sessionId !== mark.sessionId) return false;
  clearWaveformSegmentPreviewViewportSync();
  return true;
}

export type SegmentSelectAtOptions = { shiftKey?: boolean; toggle?: boolean; previewSessionId?: string; forceSeek?: boolean; burst?: boolean; preferSegmentTextFocus?: boolean };

export type SegmentSelectTransportDeps = {
  isBusy: () => boolean;
  segmentCount: () => number;
  hostSelectedIdx: () => number;
  projectionPrimaryIdx: () => number;
  isPlaying: () => boolean;
  // The editor's selection, revealing the line when asked.
  moveEditorSelection: (idx: number, o: { shiftKey: boolean; toggle: boolean; reveal: boolean }) => void;
  setHostSelected: (idx: number) => void;
  seekToSegment: (idx: number, source: SegmentSelectSource) => void;
  revealOnWaveform: (idx: number) => void;
  seekWithinSegment: (timeSec: number) => void;
  segmentBounds: (idx: number) => { start_sec: number; end_sec: number } | undefined;
  focusShell: () => void;
  notifyListSelect: (idx: number) => void;
  restorePending?: () => boolean;
  // Whether the playhead lies inside the segment at idx.
  playheadInSegment?: (idx: number) => boolean;
  // A row picked without a seek still becomes what Space plays.
  claimRowPlayback?: (idx: number) => void;
};

export function createSegmentSelectTransport(deps: SegmentSelectTransportDeps) {
  let lastSource: SegmentSelectSource = "waveform";

  function selectSegmentAt(idx: number, source: SegmentSelectSource = "waveform", o: SegmentSelectAtOptions = {}): void {
    if (deps.isBusy() || idx < 0 || idx >= deps.segmentCount()) return;
    const shiftKey = Boolean(o.shiftKey);
    const toggle = Boolean(o.toggle);
    const host = deps.hostSelectedIdx();
    const projection = deps.projectionPrimaryIdx();
    const primary = projection >= 0 ? projection : host;
    const idxChanged = idx !== primary;
    const waveformLike = isWaveformSelectSource(source);
    const list = isListSelectSource(source);
    const plain = !shiftKey && !toggle;
    const previewSynced = source === "waveform" && plain && consumeWaveformSegmentPreviewViewportSync(idx, o.previewSessionId);
    if (source !== "waveform" || !plain) clearWaveformSegmentPreviewViewportSync();
    const restoring = deps.restorePending?.() ?? false;
    const reveal = shouldRevealOnSegmentSelect({ source, idxChanged, forceSeek: o.forceSeek });
    const playheadInSegment = list && plain ? deps.playheadInSegment?.(idx) : undefined;
    const seek = !restoring && shouldSeekAfterSegmentSelect({ source, idx, projectionPrimaryIdx: projection, hostPrimaryIdx: host, shiftKey, toggle, forceSeek: o.forceSeek, playheadInSegment });
    if (list && plain) deps.notifyListSelect(idx);
    if (!previewSynced) selectionProfileBegin(`${source}:${idx}`);
    selectionProfileTime("flushSelectedIdx", () => deps.moveEditorSelection(idx, { shiftKey, toggle, reveal: reveal && !list && !previewSynced }));
    deps.setHostSelected(idx);
    lastSource = source;
    if (!previewSynced) {
      if (seek) selectionProfileTime("seek", () => deps.seekToSegment(idx, source));
      else if (list && plain && !restoring) deps.claimRowPlayback?.(idx);
      if (reveal && (waveformLike || list) && !restoring) selectionProfileTime("viewport", () => deps.revealOnWaveform(idx));
      if (reveal && list) selectionProfileTime("listScroll", () => deps.moveEditorSelection(idx, { shiftKey: false, toggle: false, reveal: true }));
    }
    selectionProfileScheduleFlush();
    if (waveformLike && !o.preferSegmentTextFocus) selectionProfileTime("focus", deps.focusShell);
  }

  // The press: selects, and while paused seeks to the start and reveals; true when it did so.
  function gestureDown(idx: number, sessionId: string): boolean {
    lastSource = "waveform";
    if (deps.isBusy() || idx < 0 || idx >= deps.segmentCount()) return false;
    const projection = deps.projectionPrimaryIdx();
    if (idx === (projection >= 0 ? projection : deps.hostSelectedIdx())) return false;
    selectionProfileBegin(`waveformPress:${idx}`);
    selectionProfileTime("flushSelectedIdx", () => deps.moveEditorSelection(idx, { shiftKey: false, toggle: false, reveal: true }));
    const paused = !deps.isPlaying();
    if (paused && !(deps.restorePending?.() ?? false)) {
      selectionProfileTime("seek", () => deps.seekToSegment(idx, "waveform"));
      selectionProfileTime("viewport", () => deps.revealOnWaveform(idx));
      markWaveformSegmentPreviewViewportSynced(idx, sessionId);
    }
    deps.setHostSelected(idx);
    selectionProfileScheduleFlush();
    return paused;
  }

  // The release: a tap inside the already selected segment seeks there; anything else selects.
  function gestureUp(g: SelectionGestureUp): void {
    if (deps.isBusy()) return;
    const s = deps.segmentBounds(g.idx);
    if (!s) return;
    if (!g.viewportSyncedOnDown && g.selectedIdxAtPointerDown === g.idx) {
      deps.focusShell();
      deps.seekWithinSegment(Math.min(Math.max(g.pointerTimeSec, s.start_sec), s.end_sec));
      return;
    }
    selectSegmentAt(g.idx, "waveform", g.viewportSyncedOnDown ? { previewSessionId: g.sessionId } : { previewSessionId: g.sessionId || undefined, forceSeek: true });
  }

  // A press on the text of the row that is already selected: the editor keeps the caret where the
  // press put it, and the row becomes what Space plays (from its start when the playhead is elsewhere).
  function pressSelectedRow(idx: number): void {
    if (deps.isBusy() || idx < 0 || idx >= deps.segmentCount() || (deps.restorePending?.() ?? false)) return;
    lastSource = "list";
    deps.notifyListSelect(idx);
    if (deps.playheadInSegment?.(idx) === false) deps.seekToSegment(idx, "list");
    else deps.claimRowPlayback?.(idx);
  }

  // The end of a held ↑/↓ in the list: one reveal on the waveform and one seek to the segment.
  function finalizeListKeyboard(idx: number): void {
    if (deps.isBusy() || idx < 0 || idx >= deps.segmentCount() || (deps.restorePending?.() ?? false)) return;
    lastSource = "listKeyboard";
    deps.revealOnWaveform(idx);
    deps.seekToSegment(idx, "listKeyboard");
  }

  return { selectSegmentAt, gestureDown, gestureUp, pressSelectedRow, finalizeListKeyboard, lastSource: () => lastSource };
}

export type SegmentSelectTransport = ReturnType<typeof createSegmentSelectTransport>;
