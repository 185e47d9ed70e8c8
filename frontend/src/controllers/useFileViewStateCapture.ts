// The open file's view state for the next opening: registered as the capture that leaving a file
// or closing the window saves, and saved every 4 s while the file is open (quits without the close
// gate and crashes) when it changed, never while a restore of the same file is still pending.
import { useEffect, useRef } from "react";
import type { SegmentTiming } from "../services/editor/segmentTimeline";
import {
  fileViewStateIsStored,
  logFileViewState,
  peekFileViewRestorePendingForFile,
  registerFileViewStateCapture,
  writeFileViewState,
  type FileViewStateCapture,
} from "../services/editor/fileViewState";
import { effectiveTranscriptPrimaryIdx } from "../services/editor/transcriptEditorRegistry";

export const FILE_VIEW_STATE_SAVE_INTERVAL_MS = 4000;

export type FileViewStateCaptureInput = {
  fileId: string | null;
  segments: readonly SegmentTiming[];
  selectedIdx: number;
  tier: HTMLElement | null;
  layoutPxPerSec: number;
  // The playhead readers, first positive wins: display, decision, published time.
  readDisplaySec: () => number;
  readDecisionSec: () => number;
  readStateSec: () => number;
};

type ReadCapture = { fileId: string; capture: FileViewStateCapture; logLine: string };

function readCapture(i: FileViewStateCaptureInput): ReadCapture | null {
  if (!i.fileId) return null;
  const idx = effectiveTranscriptPrimaryIdx(i.selectedIdx);
  const display = i.readDisplaySec();
  const decision = i.readDecisionSec();
  const state = i.readStateSec();
  const playheadSec = [display, decision, state].find((t) => Number.isFinite(t) && t > 0) ?? 0;
  const scroll = i.tier && Number.isFinite(i.tier.scrollLeft) ? i.tier.scrollLeft : 0;
  const f2 = (t: number) => (Number.isFinite(t) ? t.toFixed(2) : "nan");
  return {
    fileId: i.fileId,
    capture: { playheadSec, selectedSegmentUid: i.segments[idx]?.uid ?? null, tierScrollLeftPx: scroll, layoutPxPerSec: i.layoutPxPerSec },
    logLine: `[fvsr] capture file=${i.fileId} playhead=${f2(playheadSec)} disp=${f2(display)} decision=${f2(decision)} auth=${f2(decision)} state=${f2(state)} scroll=${Math.round(scroll)} px/s=${i.layoutPxPerSec}`,
  };
}

export function captureFileViewState(i: FileViewStateCaptureInput): FileViewStateCapture | null {
  const read = readCapture(i);
  if (!read) return null;
  logFileViewState(read.logLine);
  return read.capture;
}

// The periodic save: writes (and logs) only a view state that differs from the stored one.
export function saveFileViewStateIfChanged(i: FileViewStateCaptureInput): boolean {
  const read = readCapture(i);
  if (!read || fileViewStateIsStored(read.fileId, read.capture)) return false;
  logFileViewState(read.logLine);
  writeFileViewState(read.fileId, read.capture);
  return true;
}

export function useFileViewStateCapture(i: FileViewStateCaptureInput): void {
  const live = useRef(i);
  live.current = i;
  useEffect(() => {
    registerFileViewStateCapture(() => captureFileViewState(live.current));
    return () => registerFileViewStateCapture(null);
  }, []);
  useEffect(() => {
    const fileId = i.fileId;
    if (!fileId) return;
    const timer = setInterval(() => {
      if (live.current.fileId !== fileId || peekFileViewRestorePendingForFile(fileId) !== null) return;
      saveFileViewStateIfChanged(live.current);
    }, FILE_VIEW_STATE_SAVE_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [i.fileId]);
}
