// Restoring a file's saved view when it opens. The zoom step applies the saved scale once per file
// and medium; the selection step selects the saved segment in the transcript and keeps checking
// while the restore is pending (the editor re-creates itself for a new file); the reveal step
// centres that segment on the waveform once the layout has the saved zoom; the seek step puts the
// playhead at the saved segment's start (or just before the saved playhead) once the audio is ready.
import { useEffect, useRef, useState } from "react";
import type { SegmentDto } from "../ipc/projectTypes";
import { dispatchTranscriptEditorSelection, getTranscriptEditorView, getTranscriptProjectionSnapshot } from "../services/editor/transcriptEditorRegistry";
import {
  cancelScheduledFileViewRestoreClear,
  KNOWN_DURATION_MIN_SEC,
  logFileViewState,
  peekFileViewRestorePendingForFile,
  resolveRestoreSeekSec,
  scheduleClearFileViewRestoreWhenSettled,
  type FileViewRestorePending,
} from "../services/editor/fileViewState";
import { computeViewportFitScrollPx } from "../services/waveform/viewport/pxPerSecFit";
import { writeStoredWaveformPxPerSec } from "../services/waveform/waveformPrefs";

export const FILE_VIEW_RESTORE_RETRY_MS = 50;
export const FILE_VIEW_RESTORE_MAX_RETRIES = 40;
const ZOOM_MATCH_TOLERANCE = 0.05;

export function shouldSkipMediaResetForFileViewRestore(pending: FileViewRestorePending | null, fileId: string | null): boolean {
  return pending !== null && fileId !== null && pending.fileId === fileId;
}

export function useFileViewRestoreZoom(fileId: string | null, mediaAddress: string | null, setZoom: (pxPerSec: number) => void): void {
  const apply = useRef(setZoom);
  apply.current = setZoom;
  useEffect(() => {
    if (!fileId || !mediaAddress) return;
    const pending = peekFileViewRestorePendingForFile(fileId);
    if (!pending || pending.zoomApplied) return;
    pending.zoomApplied = true;
    const zoom = pending.state.layoutPxPerSec;
    apply.current(zoom);
    writeStoredWaveformPxPerSec(zoom);
    logFileViewState(`[fvsr] zoom apply file=${fileId} px/s=${zoom.toFixed(2)}`);
  }, [fileId, mediaAddress]);
}

type SegmentRef = Pick<SegmentDto, "uid" | "start_sec" | "end_sec">;

const savedSegmentIndex = (pending: FileViewRestorePending, segments: readonly SegmentRef[]) =>
  pending.state.selectedSegmentUid ? segments.findIndex((s) => s.uid === pending.state.selectedSegmentUid) : -1;

// A retry clock: tick() asks for one more run in 50 ms; the pending timer is dropped with the file.
function useRetryTick(fileId: string | null): [number, () => void] {
  const [tick, setTick] = useState(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
    },
    [fileId],
  );
  const retry = () => {
    if (timer.current !== null) return;
    timer.current = setTimeout(() => {
      timer.current = null;
      setTick((t) => t + 1);
    }, FILE_VIEW_RESTORE_RETRY_MS);
  };
  return [tick, retry];
}

// One selection attempt; whether another check should follow.
export function applyFileViewRestoreSelection(pending: FileViewRestorePending, segments: readonly SegmentRef[], selectHost: (idx: number) => void): boolean {
  const idx = savedSegmentIndex(pending, segments);
  if (idx < 0) {
    pending.selectionApplied = true;
    return false;
  }
  const countRetry = () => {
    pending.selectionRetryCount++;
    if (pending.selectionRetryCount >= FILE_VIEW_RESTORE_MAX_RETRIES) pending.selectionApplied = true;
  };
  const projection = getTranscriptProjectionSnapshot();
  if (!getTranscriptEditorView() || projection.lineCount <= idx) {
    if (!pending.selectionApplied) countRetry();
    return true;
  }
  if (projection.primaryIdx !== idx) {
    dispatchTranscriptEditorSelection(idx, { reveal: true, revealCentered: true, source: "fileViewRestore" });
    selectHost(idx);
  }
  if (getTranscriptProjectionSnapshot().primaryIdx === idx) {
    if (!pending.selectionApplied) logFileViewState(`[fvsr] selection apply file=${pending.fileId} idx=${idx}`);
    pending.selectionApplied = true;
  } else if (!pending.selectionApplied) {
    countRetry();
  }
  return true;
}

export type FileViewRestoreRevealInput = {
  fileId: string | null;
  mediaAddress: string | null;
  layoutPxPerSec: number;
  ready: boolean;
  segments: readonly SegmentRef[];
  tier: HTMLElement | null;
  timelineWidthPx: number;
  durationSec: number;
  suppressFollowForSelectionSeek?: () => void;
};

// One reveal attempt; whether to try again.
export function applyFileViewRestoreReveal(pending: FileViewRestorePending, i: FileViewRestoreRevealInput): boolean {
  const zoomMatches = Math.abs(i.layoutPxPerSec - pending.state.layoutPxPerSec) <= ZOOM_MATCH_TOLERANCE;
  if (!pending.zoomLayoutSeen) {
    pending.zoomLayoutSeen = true;
    if (!zoomMatches) return false;
  } else if (!zoomMatches) {
    return false;
  }
  const idx = savedSegmentIndex(pending, i.segments);
  if (idx >= 0) {
    const width = i.tier?.clientWidth ?? 0;
    if (!i.tier || !(width > 0) || !(i.timelineWidthPx > 0)) {
      pending.scrollRetryCount++;
      if (pending.scrollRetryCount < FILE_VIEW_RESTORE_MAX_RETRIES) return true;
    } else {
      const seg = i.segments[idx];
      i.suppressFollowForSelectionSeek?.();
      i.tier.scrollLeft = computeViewportFitScrollPx({
        intent: { startSec: seg.start_sec, endSec: seg.end_sec },
        viewportWidthPx: width,
        timelineWidthPx: i.timelineWidthPx,
        durationSec: i.durationSec,
      });
      logFileViewState(`[fvsr] viewport reveal file=${pending.fileId} idx=${idx} start=${seg.start_sec.toFixed(2)}`);
    }
  }
  pending.scrollApplied = true;
  scheduleClearFileViewRestoreWhenSettled(pending.fileId);
  return false;
}

export type FileViewRestoreSeekInput = {
  ready: boolean;
  // The native transport has loaded the file (always true without one).
  audioReady: boolean;
  durationSec: number;
  segments: readonly SegmentRef[];
  seekToSec: (sec: number) => void;
  syncDisplayPlayheadAfterSeek?: (sec: number) => void;
  suppressFollowForSelectionSeek?: () => void;
};

const two = (x: number) => x.toFixed(2);

// One seek attempt. Until the waveform and the audio are ready the seek waits (and a settled clear
// waits with it: a re-created widget gets the seek again once it is ready).
export function applyFileViewRestoreSeek(pending: FileViewRestorePending, i: FileViewRestoreSeekInput): void {
  const { fileId, state } = pending;
  if (!i.ready || !i.audioReady) {
    logFileViewState(`[fvsr] seek wait-ready file=${fileId} isReady=${i.ready} audioReady=${i.audioReady} dur=${two(i.durationSec)}`);
    pending.seekApplied = false;
    cancelScheduledFileViewRestoreClear();
    return;
  }
  if (pending.seekApplied) return;
  const idx = savedSegmentIndex(pending, i.segments);
  const segStartSec = idx >= 0 ? i.segments[idx].start_sec : null;
  if (segStartSec === null && i.durationSec < KNOWN_DURATION_MIN_SEC && state.playheadSec > KNOWN_DURATION_MIN_SEC) {
    logFileViewState(`[fvsr] seek wait-duration file=${fileId} dur=${two(i.durationSec)} want=${two(state.playheadSec)}`);
    return;
  }
  const target = resolveRestoreSeekSec(state.playheadSec, segStartSec, i.durationSec);
  i.suppressFollowForSelectionSeek?.();
  i.seekToSec(target);
  i.syncDisplayPlayheadAfterSeek?.(target);
  pending.seekApplied = true;
  logFileViewState(
    `[fvsr] seek apply file=${fileId} target=${two(target)} segStart=${segStartSec === null ? "null" : two(segStartSec)} fromPlayhead=${two(state.playheadSec)} dur=${two(i.durationSec)}`,
  );
  scheduleClearFileViewRestoreWhenSettled(fileId);
}

export type FileViewStateRestoreInput = FileViewRestoreRevealInput & {
  setZoom: (pxPerSec: number) => void;
  selectHost: (idx: number) => void;
  // The playback seek; while the page has no playback there is nothing to seek and the restore
  // settles on its reveal alone.
  seekToSec?: (sec: number) => void;
  audioReady?: boolean;
  syncDisplayPlayheadAfterSeek?: (sec: number) => void;
};

export function useFileViewStateRestoreEffect(i: FileViewStateRestoreInput): void {
  useFileViewRestoreZoom(i.fileId, i.mediaAddress, i.setZoom);
  const live = useRef(i);
  live.current = i;

  const [selectionTick, retrySelection] = useRetryTick(i.fileId);
  useEffect(() => {
    const { fileId, segments, selectHost } = live.current;
    const pending = fileId ? peekFileViewRestorePendingForFile(fileId) : null;
    if (!pending) return;
    if (applyFileViewRestoreSelection(pending, segments, selectHost)) retrySelection();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [i.fileId, i.mediaAddress, i.segments, i.ready, selectionTick]);

  const [revealTick, retryReveal] = useRetryTick(i.fileId);
  useEffect(() => {
    const input = live.current;
    const pending = input.fileId && input.mediaAddress ? peekFileViewRestorePendingForFile(input.fileId) : null;
    if (!pending || !pending.zoomApplied || pending.scrollApplied || !input.ready) return;
    if (!input.seekToSec) pending.seekApplied = true;
    if (applyFileViewRestoreReveal(pending, input)) retryReveal();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [i.fileId, i.mediaAddress, i.layoutPxPerSec, i.ready, i.segments, i.tier, i.timelineWidthPx, revealTick]);

  useEffect(() => {
    const input = live.current;
    const pending = input.fileId && input.mediaAddress ? peekFileViewRestorePendingForFile(input.fileId) : null;
    if (!pending || !pending.zoomApplied) return;
    // No playback to seek (or its audio failed to load): the restore settles on its reveal alone.
    if (!input.seekToSec) {
      if (!pending.seekApplied) {
        pending.seekApplied = true;
        scheduleClearFileViewRestoreWhenSettled(pending.fileId);
      }
      return;
    }
    applyFileViewRestoreSeek(pending, { ...input, seekToSec: input.seekToSec, audioReady: input.audioReady ?? true });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [i.fileId, i.mediaAddress, i.ready, i.audioReady, i.durationSec, i.segments, Boolean(i.seekToSec)]);
}
