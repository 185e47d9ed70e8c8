// The waveform pane's editing surface: the selection operation of the editor (waveform taps, list
// clicks), the overlay's actions (bounds commits, lasso creation, seeks, plays), the stage's
// segment context menu, the zoom keys and the transcript's playback follow.
import { useCallback, useEffect, useMemo, useRef, type MouseEvent as ReactMouseEvent, type RefObject } from "react";
import type { SegmentTiming } from "../../services/editor/segmentTimeline";
import { peekFileViewRestorePendingForFile } from "../../services/editor/fileViewState";
import {
  dispatchTranscriptEditorSelection,
  dispatchTranscriptEditorSelectionIndices,
  dispatchTranscriptFocusSegment,
  getTranscriptProjectionSnapshot,
} from "../../services/editor/transcriptEditorRegistry";
import {
  registerWaveformListKeyboardFinalize,
  registerWaveformSegmentSelect,
  registerWaveformSelectedRowPress,
  registerWaveformZoomStep,
  type WaveformZoomDirection,
} from "../../services/waveform/waveformEditorBridge";
import { clearWaveformSegmentPreviewViewportSync, createSegmentSelectTransport } from "../../services/waveform/segments/waveformSelectionGesture";
import { isListSelectSource } from "../../services/editor/selectionRevealSeekPolicy";
import type { SegmentStructureController } from "../../controllers/useSegmentStructureController";
import { computeViewportFitScrollPx } from "../../services/waveform/viewport/pxPerSecFit";
import { PX_PER_SEC_MAX, PX_PER_SEC_MIN } from "../../services/waveform/viewport/pxPerSec";
import { flushTierScrollFrame } from "../../services/waveform/viewport/tierScrollFrameCoordinator";
import { computeProgrammaticScrollSuppressMs } from "../../services/waveform/viewport/waveformScrollSync";
import { clampSegmentTimeBounds } from "../../services/waveform/segments/waveformSegmentBounds";
import { resolveSegmentIndexAtWaveformPointer } from "../../services/waveform/segments/waveformSegmentHitGeometry";
import { computeZoomInPxPerSec, computeZoomOutPxPerSec, resolveWaveformZoomSliderRange } from "../../services/waveform/viewport/waveformZoomSlider";
import { playbackFollowSuppressUntilRef, type TierScrollSync } from "./useTierScrollSync";
import { useTranscriptPlaybackFollow } from "../useTranscriptPlaybackFollow";
import type { ProjectWaveformTransport } from "../../controllers/useProjectWaveformTransport";
import { resolveWaveformPointerTimeSecFromClientX } from "../../services/waveform/viewport/waveformPointerTime";
import { useTranscriptRowContextMenu, type TranscriptRowMenuSource } from "../useTranscriptRowContextMenu";
import type { WaveformSegmentOverlayActions } from "../../components/waveform/WaveformSegmentOverlay";

export type WaveformPaneEditingSource = TranscriptRowMenuSource &
  Pick<SegmentStructureController, "updateSegmentBounds" | "insertSegmentFromTimeRange" | "splitAtPlayhead"> & {
    currentFileId: string | null;
    segments: readonly SegmentTiming[];
    selectedIdx: number;
    setSelectedIdx: (idx: number) => void;
  };

export type WaveformPaneInteractionInput = {
  c: WaveformPaneEditingSource;
  playback: ProjectWaveformTransport | null;
  scroll: TierScrollSync;
  tierRef: RefObject<HTMLElement | null>;
  shellRef: RefObject<HTMLElement | null>;
  durationSec: number;
  timelineWidthPx: number;
  layoutPxPerSec: number;
  setPxPerSecFromSlider: (px: number) => void;
  segmentLayoutHeightPx: number;
};

const suppressFollowForSelectionSeek = () => void (playbackFollowSuppressUntilRef.current = Number.POSITIVE_INFINITY);

export function useWaveformPaneInteraction(i: WaveformPaneInteractionInput) {
  const live = useRef(i);
  live.current = i;
  const rowMenu = useTranscriptRowContextMenu(i.c);

  const focusShell = useCallback(() => {
    const shell = live.current.shellRef.current;
    if (shell && document.activeElement !== shell) shell.focus({ preventScroll: true });
  }, []);

  const timeAtClientX = useCallback((clientX: number) => {
    const { tierRef, timelineWidthPx, durationSec } = live.current;
    return resolveWaveformPointerTimeSecFromClientX(clientX, tierRef.current, null, null, timelineWidthPx, durationSec);
  }, []);

  // Centre a segment at the current zoom, holding follow back for the distance moved.
  const revealOnWaveform = useCallback((idx: number) => {
    const { c, tierRef, timelineWidthPx, durationSec, scroll } = live.current;
    const s = c.segments[idx];
    const tier = tierRef.current;
    if (!s || !tier || !(durationSec >= 0.5) || !(tier.clientWidth > 0)) return;
    const target = computeViewportFitScrollPx({ intent: { startSec: s.start_sec, endSec: s.end_sec }, viewportWidthPx: tier.clientWidth, timelineWidthPx, durationSec });
    playbackFollowSuppressUntilRef.current = performance.now() + computeProgrammaticScrollSuppressMs(target - tier.scrollLeft);
    scroll.revealSelectionScroll(target, { timelineWidthPx });
    flushTierScrollFrame({ force: true });
  }, []);

  const canSeek = () => {
    const p = live.current.playback;
    return Boolean(p?.hasMedia) && !p?.loadFailed;
  };
  const follow = useTranscriptPlaybackFollow({
    isPlaying: i.playback?.playing ?? false,
    isReady: i.playback?.ready ?? false,
    isGlobalPlaybackMode: i.playback?.chromeMode === "global",
    segments: i.c.segments,
    selectedIdx: i.c.selectedIdx,
    subscribePlayheadFrame: i.playback?.clock.subscribePlayheadFrame,
  });

  const transport = useMemo(
    () =>
      createSegmentSelectTransport({
        isBusy: () => Boolean((live.current.c as { busy?: boolean }).busy),
        segmentCount: () => live.current.c.segments.length,
        hostSelectedIdx: () => live.current.c.selectedIdx,
        projectionPrimaryIdx: () => getTranscriptProjectionSnapshot().primaryIdx,
        isPlaying: () => live.current.playback?.playing ?? false,
        moveEditorSelection: (idx, o) => void dispatchTranscriptEditorSelection(idx, { shiftKey: o.shiftKey, toggle: o.toggle, reveal: o.reveal }),
        setHostSelected: (idx) => live.current.c.setSelectedIdx(idx),
        seekToSegment: (idx, source) => {
          const p = live.current.playback;
          if (!p || !canSeek()) return;
          suppressFollowForSelectionSeek();
          if (isListSelectSource(source) && p.handOffSegmentPlayback(idx)) return;
          void p.dispatchTransport({ kind: "selectSegmentTransport", idx, source, seekPolicy: "segmentStart" });
        },
        revealOnWaveform,
        seekWithinSegment: (t) => {
          const p = live.current.playback;
          if (!p || !canSeek()) return;
          suppressFollowForSelectionSeek();
          p.seek(t, "segmentSelect");
        },
        segmentBounds: (idx) => live.current.c.segments[idx],
        focusShell,
        notifyListSelect: (idx) => follow(idx),
        restorePending: () => {
          const id = live.current.c.currentFileId;
          return id !== null && peekFileViewRestorePendingForFile(id) !== null;
        },
        playheadInSegment: (idx) => {
          const p = live.current.playback;
          const s = live.current.c.segments[idx];
          if (!p || !s) return true;
          const t = p.getPlayheadTime();
          return t >= Math.min(s.start_sec, s.end_sec) && t < Math.max(s.start_sec, s.end_sec);
        },
        claimRowPlayback: (idx) => {
          const p = live.current.playback;
          if (p && canSeek()) p.handOffSegmentPlayback(idx, { fromPlayhead: true });
        },
      }),
    [revealOnWaveform, focusShell, follow],
  );

  useEffect(() => registerWaveformSegmentSelect(transport.selectSegmentAt), [transport]);
  useEffect(() => registerWaveformListKeyboardFinalize(transport.finalizeListKeyboard), [transport]);
  useEffect(() => registerWaveformSelectedRowPress(transport.pressSelectedRow), [transport]);
  // A mark of another file or another list length means nothing.
  useEffect(() => clearWaveformSegmentPreviewViewportSync(), [i.c.currentFileId, i.c.segments.length]);

  const stepZoom = useCallback((direction: WaveformZoomDirection) => {
    const { tierRef, durationSec, layoutPxPerSec, setPxPerSecFromSlider } = live.current;
    const viewport = tierRef.current?.clientWidth ?? 0;
    const range = viewport > 0 && durationSec >= 0.5 ? resolveWaveformZoomSliderRange(viewport, durationSec) : { minPxPerSec: PX_PER_SEC_MIN, maxPxPerSec: PX_PER_SEC_MAX };
    const next = direction === "in" ? computeZoomInPxPerSec(layoutPxPerSec, range) : computeZoomOutPxPerSec(layoutPxPerSec, range);
    if (Math.abs(next - layoutPxPerSec) < 0.001) return;
    setPxPerSecFromSlider(next);
  }, []);
  useEffect(() => registerWaveformZoomStep(stepZoom), [stepZoom]);

  const overlayActions: WaveformSegmentOverlayActions = useMemo(
    () => ({
      timeAtClientX,
      selectGestureDown: (idx, sessionId) => transport.gestureDown(idx, sessionId),
      selectGestureUp: (g) => transport.gestureUp(g),
      selectWithModifiers: (idx, o) => transport.selectSegmentAt(idx, "waveform", o),
      selectIndices: (indices, primary) => {
        const { c } = live.current;
        dispatchTranscriptEditorSelectionIndices(indices, primary);
        c.setSelectedIdx(primary);
      },
      selectedIndices: () => [...getTranscriptProjectionSnapshot().selectedSet],
      focusShell,
      commitBounds: (idx, start, end, extra) => {
        const { c, durationSec } = live.current;
        const b = durationSec > 0 ? clampSegmentTimeBounds(start, end, durationSec) : { startSec: start, endSec: end };
        c.updateSegmentBounds(idx, b.startSec, b.endSec, "commit", extra);
      },
      createRange: (start, end, policy) => {
        const { c, durationSec } = live.current;
        const at = c.insertSegmentFromTimeRange(start, end, durationSec, policy);
        if (at !== null) requestAnimationFrame(() => void dispatchTranscriptFocusSegment(at));
      },
      playSegment: (idx, fromSec) => void live.current.playback?.playSegmentAtIndex(idx, { fromSec }),
      seekBlank: (t) => {
        if (canSeek()) live.current.playback?.seekBlankToTime(t);
      },
      suppressFollow: suppressFollowForSelectionSeek,
      isMultiSelectActive: () => getTranscriptProjectionSnapshot().selectedSet.size > 1,
      clearMultiSelection: () => {
        const primary = getTranscriptProjectionSnapshot().primaryIdx;
        if (primary >= 0) dispatchTranscriptEditorSelectionIndices([primary], primary);
      },
    }),
    [timeAtClientX, transport, focusShell],
  );

  // A right click on a segment of the stage opens the segment menu; blank waveform opens none.
  const onStageContextMenu = useCallback(
    (e: ReactMouseEvent<HTMLElement>) => {
      e.preventDefault();
      const { c, durationSec, timelineWidthPx, segmentLayoutHeightPx, tierRef } = live.current;
      if ((c as { busy?: boolean }).busy) return;
      const t = timeAtClientX(e.clientX);
      const top = tierRef.current?.getBoundingClientRect().top ?? 0;
      const projection = getTranscriptProjectionSnapshot();
      const idx = resolveSegmentIndexAtWaveformPointer({
        pointerTimeSec: t,
        localY: e.clientY - top,
        layoutHeightPx: segmentLayoutHeightPx,
        segments: c.segments,
        durationSec,
        timelineWidthPx,
        primaryIdx: projection.primaryIdx >= 0 ? projection.primaryIdx : c.selectedIdx,
      });
      if (idx < 0) return;
      if (!projection.selectedSet.has(idx)) transport.selectSegmentAt(idx, "contextMenu");
      rowMenu.open({ x: e.clientX, y: e.clientY, segmentIdx: idx, pointerTimeSec: t, selectionText: "", origin: "waveform" });
    },
    [timeAtClientX, transport, rowMenu],
  );

  return { overlayActions, onStageContextMenu, rowMenu, transport, focusShell };
}
