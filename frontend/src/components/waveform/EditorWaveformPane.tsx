// The waveform pane of the editor for the opened recording: it loads the file's peaks, lays the
// timeline out at the file's zoom inside the tier scroll element, draws the peaks canvas, hosts the
// waveform widget, restores the file's saved view, and shows the peaks status texts (the footer's
// through its store). Its height is dragged at the bottom edge.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type PointerEvent as ReactPointerEvent } from "react";
import { useFileViewStateRestoreEffect } from "../../controllers/useFileViewStateRestoreEffect";
import { playbackFollowSuppressUntilRef, useTierScrollSync } from "../../hooks/waveform/useTierScrollSync";
import { useWaveformDisplay } from "../../hooks/waveform/useWaveformDisplay";
import { useWaveformMediaZoomResetEffect } from "../../hooks/waveform/useWaveformMediaZoomResetEffect";
import { useWaveformPeaks } from "../../controllers/useWaveformPeaks";
import { useWaveformTimelineDurationSync } from "../../hooks/waveform/useWaveformTimelineDuration";
import { useWaveformZoom } from "../../hooks/waveform/useWaveformZoom";
import { useWaveformZoomSync } from "../../hooks/waveform/useWaveformZoomSync";
import type { ProjectControllerApi } from "../../controllers/useProjectController";
import { publishWaveformFooterStatus } from "../../services/waveform/waveformFooterStatus";
import { resolveWaveformPeaksPhase } from "../../services/waveform/peaks/waveformPeaksPhase";
import {
  resolveWaveformCenterStatusLabel,
  resolveWaveformFooterStatusLabel,
  resolveWaveformHeaderStatusLabel,
} from "../../services/waveform/waveformRenderStatus";
import { setCspLayoutRules, setDirectLayoutStyle } from "../../utils/cspElementLayout";
import { clampPxPerSecForLayout, computeTimelineWidthPx } from "../../services/waveform/viewport/pxPerSec";
import { computeFitAllPxPerSec, computeViewportFitScrollPx, resolveSelectionFitPxPerSec, resolveViewportFitLayoutPxPerSec } from "../../services/waveform/viewport/pxPerSecFit";
import { registerTierScrollFrameMetricsSupplier, scheduleTierScrollFrame, type ViewportMetricsSnapshot } from "../../services/waveform/viewport/tierScrollFrameCoordinator";
import { createWaveformAppliedZoomState } from "../../services/waveform/viewport/waveformAppliedZoom";
import { useWaveformScrollPinnedLayers } from "../../hooks/waveform/waveformScrollPinnedLayers";
import { collectPackableSegmentSpansSec } from "../../services/waveform/segments/waveformSegmentPackable";
import { resolveLayoutDurationSec } from "../../services/waveform/viewport/waveformTimelineMetrics";
import { resolveWaveformVerticalScalePreview, writeWaveformTierViewportWidthVar } from "../../services/waveform/viewport/waveformViewport";
import { readWaveformMinimap, subscribeWaveformPrefs, writeWaveformMinimap } from "../../services/waveform/waveformPrefs";
import { WaveformMinimapStrip } from "./WaveformMinimapStrip";
import { WaveformSegmentBandCanvas } from "./WaveformSegmentBandCanvas";
import { WaveformLiveTimeRuler } from "./WaveformLiveTimeRuler";
import { WaveformZoomBar } from "./WaveformZoomBar";
import { useEditorPlayback } from "../editor/EditorPlaybackProvider";
import { WaveformPlaybackOverlay } from "./WaveformPlaybackOverlay";
import { WaveformViewportPeaksCanvas } from "./WaveformViewportPeaksCanvas";
import { WaveformWidgetHost } from "./WaveformWidgetHost";
import { WaveformSegmentOverlay } from "./WaveformSegmentOverlay";
import { registerSegmentProbeSource } from "../../services/waveform/segmentProbeDevTools";
import { SegmentContextMenu } from "../contextMenu/SegmentContextMenu";
import { useWaveformPaneInteraction, type WaveformPaneEditingSource } from "../../hooks/waveform/useWaveformPaneInteraction";
import { useWaveformTimelineMountGate } from "../../hooks/waveform/useWaveformTimelineMountGate";
import { useFileViewStateCapture } from "../../controllers/useFileViewStateCapture";
import { segmentListFilterNavStore } from "../../services/editor/segmentListFilter";
import { useModuleStore } from "../../services/shared/createModuleStore";
import { createWaveformViewportResizeTransaction } from "../../services/waveform/viewport/waveformViewportResizeTransaction";
import { resolveFitAllPxPerSecAdjustment } from "../../services/waveform/viewport/pxPerSecFit";
import "../../styles/editorWaveform.css";

export const WAVEFORM_BACKGROUND_PEAKS_ENABLED = true;

export type EditorWaveformSource = Pick<ProjectControllerApi, "current" | "currentFileId" | "audioSrc" | "selectedIdx" | "setSelectedIdx" | "busy"> & WaveformPaneEditingSource;

const positive = (x: number | null | undefined): number => (x != null && x > 0 ? x : 0);

// Before a selection or restore seek: follow must not scroll on the old playhead while the seek is
// in flight (the seek's own settle window releases it).
const suppressFollowForSelectionSeek = () => {
  playbackFollowSuppressUntilRef.current = Number.POSITIVE_INFINITY;
};

export function ResizeBottomHit({ busy, label, onPointerDown }: { busy: boolean; label: string; onPointerDown: (e: ReactPointerEvent<HTMLElement>) => void }) {
  return (
    <div
      className={busy ? "waveform-resize-bottom-hit waveform-resize-bottom-hit-busy" : "waveform-resize-bottom-hit"}
      role="separator"
      aria-orientation="horizontal"
      aria-label={label}
      onPointerDown={busy ? undefined : onPointerDown}
    />
  );
}

// Memoised: its source keeps its identity while only segment texts change.
export const EditorWaveformPane = memo(function EditorWaveformPane({ c }: { c: EditorWaveformSource }) {
  const projectId = c.current?.id ?? null;
  const fileId = c.currentFileId;
  const mediaAddress = c.audioSrc !== "" && fileId ? c.audioSrc : null;
  const fileDuration = positive(c.current?.files.find((f) => f.id === fileId)?.duration_sec);
  const peaks = useWaveformPeaks(projectId, mediaAddress ? fileId : null, fileDuration, WAVEFORM_BACKGROUND_PEAKS_ENABLED, mediaAddress);
  const display = useWaveformDisplay({ busy: c.busy });
  const zoom = useWaveformZoom();
  const [widget, setWidget] = useState({ ready: false, durationSec: 0 });
  const [tier, setTier] = useState<HTMLDivElement | null>(null);
  const [viewportWidthPx, setViewportWidthPx] = useState(0);
  const tierRef = useRef<HTMLDivElement | null>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const previewRef = useRef<HTMLDivElement>(null);
  const widgetLayerRef = useRef<HTMLDivElement>(null);
  const pinned = useMemo(() => [widgetLayerRef], []);
  const [applied] = useState(() => createWaveformAppliedZoomState(zoom.layoutPxPerSec));

  const bindTier = useCallback((el: HTMLDivElement | null) => {
    tierRef.current = el;
    setTier(el);
  }, []);

  const syncedDuration = useWaveformTimelineDurationSync({
    projectId,
    fileId,
    mediaUrl: mediaAddress,
    wsDurationSec: widget.durationSec,
    wsReady: widget.ready,
    peaksStatusDurationSec: peaks.status?.durationSec,
    peakCacheKey: peaks.peakCache,
  });
  const durationSec = resolveLayoutDurationSec(null, fileDuration, syncedDuration, peaks.status?.durationSec, peaks.peakCache?.durationSec);
  const timelineWidthPx = durationSec > 0 ? computeTimelineWidthPx(durationSec, clampPxPerSecForLayout(zoom.layoutPxPerSec, durationSec)) : 0;
  const zoomSync = useWaveformZoomSync({ enabled: false, ready: widget.ready, peakCache: peaks.peakCache, applied });

  const readViewport = useCallback((): ViewportMetricsSnapshot => {
    const el = tierRef.current;
    return { scrollLeftPx: el ? el.scrollLeft : 0, viewportWidthPx: Math.max(1, el?.clientWidth ?? 0) };
  }, []);

  useEffect(() => {
    registerTierScrollFrameMetricsSupplier(readViewport);
    return () => registerTierScrollFrameMetricsSupplier(null);
  }, [readViewport]);

  // Width changes of the viewport run as one transaction per task: a fit-all zoom is refitted and
  // the old picture stretched until the new layout lands.
  const resizeInput = useRef({ ready: false, deferred: false, durationSec: 0, zoom });
  resizeInput.current = { ready: widget.ready, deferred: false, durationSec, zoom };
  const [resize] = useState(() =>
    createWaveformViewportResizeTransaction(() => {
      const r = resizeInput.current;
      return {
        ready: r.ready,
        deferred: r.deferred,
        tier: tierRef.current,
        stretchShell: contentRef.current,
        fitAllRefit: (w) =>
          r.durationSec > 0 ? resolveFitAllPxPerSecAdjustment(w, r.durationSec, r.zoom.layoutPxPerSec, { layoutIntent: r.zoom.layoutIntent, staleFitAllOnViewportGrow: true }) : null,
        applyFitAllRefit: (px) => r.zoom.applyFitAllRefitPxPerSec(px),
        commitViewportWidth: (w) => setViewportWidthPx(w),
        afterResize: () => scheduleTierScrollFrame(),
      };
    }),
  );
  useEffect(() => {
    if (!tier) return;
    setViewportWidthPx(tier.clientWidth);
    writeWaveformTierViewportWidthVar(tier, tier.clientWidth);
    resize.run(true);
    const observer = new ResizeObserver(() => resize.schedule());
    observer.observe(tier);
    const onWindowResize = () => resize.schedule();
    window.addEventListener("resize", onWindowResize);
    return () => {
      observer.disconnect();
      window.removeEventListener("resize", onWindowResize);
      resize.clearStretch();
    };
  }, [tier, resize]);
  useEffect(() => {
    if (widget.ready) resize.schedule(true);
  }, [widget.ready, resize]);

  // Before any effect reads the tier scroll, the content has the timeline width; the new layout
  // replaces the stretched picture of a resize.
  useLayoutEffect(() => {
    if (contentRef.current) setCspLayoutRules(contentRef.current, { width: `${Math.max(1, timelineWidthPx)}px`, height: `${display.waveformHeightPx}px` }, "waveform-pane");
    resize.clearStretch();
    scheduleTierScrollFrame();
  }, [timelineWidthPx, display.waveformHeightPx, tier, viewportWidthPx, resize]);

  const preview = resolveWaveformVerticalScalePreview(display.waveformHeightPx, display.waveformPaintedHeightPx);
  useLayoutEffect(() => {
    if (previewRef.current) setDirectLayoutStyle(previewRef.current, { transform: preview.active ? `scaleY(${preview.scale})` : "" });
  }, [preview.active, preview.scale, tier]);

  useWaveformScrollPinnedLayers(pinned, tierRef, null, null);
  const scroll = useTierScrollSync({ tier, timelineWidthPx, durationSec, viewportWidthPx, ready: widget.ready, fileId });
  const minimapEnabled = useSyncExternalStore(subscribeWaveformPrefs, readWaveformMinimap);

  const segmentSpansSec = useMemo(() => collectPackableSegmentSpansSec(c.segments, durationSec), [c.segments, durationSec]);
  useWaveformMediaZoomResetEffect({
    fileId,
    mediaUrl: mediaAddress,
    mediaDurationSec: durationSec,
    segmentSpansSec,
    layoutIntent: zoom.layoutIntent,
    currentPxPerSec: zoom.layoutPxPerSec,
    viewportWidthPx,
    resetZoomForMedia: zoom.resetZoomForMedia,
  });

  // Without playback (no audio file on disk, or its audio failed to load) there is nothing to seek:
  // the restore is the view's alone.
  const playback = useEditorPlayback();
  const canSeek = Boolean(playback?.hasMedia) && !playback?.loadFailed;
  useFileViewStateRestoreEffect({
    fileId,
    mediaAddress,
    layoutPxPerSec: zoom.layoutPxPerSec,
    ready: widget.ready,
    segments: c.segments,
    tier,
    timelineWidthPx,
    durationSec,
    setZoom: zoom.setPxPerSec,
    selectHost: c.setSelectedIdx,
    seekToSec: canSeek ? playback?.seek : undefined,
    audioReady: playback?.ready ?? true,
    syncDisplayPlayheadAfterSeek: playback?.clock.syncDisplayPlayheadAfterSeek,
    suppressFollowForSelectionSeek: suppressFollowForSelectionSeek,
  });
  const shellRef = useRef<HTMLDivElement>(null);
  const interaction = useWaveformPaneInteraction({
    c,
    playback,
    scroll,
    tierRef,
    shellRef,
    durationSec,
    timelineWidthPx,
    layoutPxPerSec: zoom.layoutPxPerSec,
    setPxPerSecFromSlider: zoom.setPxPerSecFromSlider,
    segmentLayoutHeightPx: display.waveformHeightPx,
  });
  useFileViewStateCapture({
    fileId,
    segments: c.segments,
    selectedIdx: c.selectedIdx,
    tier,
    layoutPxPerSec: zoom.layoutPxPerSec,
    readDisplaySec: () => (playback?.ready ? playback.getPlayheadTime() : 0),
    readDecisionSec: () => (playback?.ready ? playback.clock.getVisualPlayheadTimeSec() : 0),
    readStateSec: () => playback?.currentTimeSec ?? 0,
  });
  const gate = useWaveformTimelineMountGate({
    mediaAddress,
    durationSec,
    backgroundPeaksEnabled: WAVEFORM_BACKGROUND_PEAKS_ENABLED,
    peaksLoading: peaks.loading,
    hasPeakCache: peaks.peakCache !== null,
    peaksUnavailable: peaks.peaksUnavailable,
  });
  resizeInput.current.deferred = gate.deferDecodeMount;

  // The overview press moves the playhead and brings its time to the middle of the view.
  const onMinimapSeek = (sec: number) => {
    if (canSeek) {
      suppressFollowForSelectionSeek();
      playback?.seek(sec, "minimap");
    }
    scroll.centerTierAtTimeSec(sec);
  };

  const selected = c.segments[c.selectedIdx] ?? null;
  const onFitSelection = () => {
    if (!selected || !(durationSec > 0)) return;
    const px = resolveViewportFitLayoutPxPerSec(resolveSelectionFitPxPerSec(viewportWidthPx, selected.start_sec, selected.end_sec, zoom.layoutPxPerSec), durationSec);
    const width = computeTimelineWidthPx(durationSec, px);
    zoom.setFitPxPerSec(px);
    scroll.setTierScrollPx(computeViewportFitScrollPx({ intent: { startSec: selected.start_sec, endSec: selected.end_sec }, viewportWidthPx, timelineWidthPx: width, durationSec }), { timelineWidthPx: width });
  };
  const onFitAll = () => {
    if (!(durationSec > 0)) return;
    zoom.enterFitAllLayout(computeFitAllPxPerSec(viewportWidthPx, durationSec));
    scroll.setTierScrollPx(0);
  };
  const onResetDefaultZoom = () => zoom.resetZoomForMedia(viewportWidthPx, durationSec, segmentSpansSec.length > 0 ? { segmentSpansSec } : {});

  // The list filter's shown segments: the waveform hit tests and lassos only those.
  const filterNav = useModuleStore(segmentListFilterNavStore);
  const listVisibleIndexSet = useMemo(() => (filterNav.active ? (filterNav.visibleSet ?? new Set(filterNav.indices)) : null), [filterNav]);
  const readOverlayPlayheadSec = useCallback(() => (playback?.ready ? playback.getPlayheadTime() : Number.NaN), [playback]);

  // The console probe lists the live segments, texts included, while the waveform is mounted.
  useEffect(() => registerSegmentProbeSource(c.getCurrentSegmentsSnapshot), [c.getCurrentSegmentsSnapshot]);

  const onReadyChange = useCallback((ready: boolean, reported: number) => setWidget({ ready, durationSec: ready ? reported : 0 }), []);

  const phase = resolveWaveformPeaksPhase({
    mediaAddress,
    peaksLoading: peaks.loading,
    hasPeakCache: peaks.peakCache !== null,
    peaksUnavailable: peaks.peaksUnavailable,
    peaksApplied: zoomSync.peaksApplied,
    waveformReady: widget.ready,
    backgroundPeaksEnabled: WAVEFORM_BACKGROUND_PEAKS_ENABLED,
    mountDeferred: gate.deferDecodeMount,
  });
  const statusInput = { phase, mountDeferTimedOut: gate.mountDeferTimedOut, waveformReady: widget.ready, peaksError: peaks.error, hasPeakCache: peaks.peakCache !== null, mediaDurationSec: durationSec };
  const centre = mediaAddress ? resolveWaveformCenterStatusLabel(statusInput) : null;
  const header = mediaAddress ? resolveWaveformHeaderStatusLabel(statusInput) : null;
  const footer = mediaAddress ? resolveWaveformFooterStatusLabel(statusInput) : null;

  useEffect(() => publishWaveformFooterStatus(footer), [footer]);
  useEffect(() => () => publishWaveformFooterStatus(null), []);

  if (!mediaAddress) return null;

  return (
    <section className="editor-waveform-pane" aria-label="波形" data-peaks-phase={phase}>
      <div className="editor-waveform-pane-header">
        <span className="editor-waveform-pane-status" aria-live="polite">
          {header}
        </span>
        <WaveformZoomBar
          disabled={c.busy}
          isReady={widget.ready}
          minimapEnabled={minimapEnabled}
          onToggleMinimap={() => writeWaveformMinimap(!minimapEnabled)}
          pxPerSec={zoom.layoutPxPerSec}
          layoutIntent={zoom.layoutIntent}
          viewportWidthPx={viewportWidthPx}
          durationSec={durationSec}
          selectedStartSec={selected?.start_sec ?? null}
          selectedEndSec={selected?.end_sec ?? null}
          onFitSelection={onFitSelection}
          onFitAll={onFitAll}
          onResetDefaultZoom={onResetDefaultZoom}
          onPxPerSecChange={zoom.setPxPerSecFromSlider}
        />
      </div>
      {minimapEnabled ? (
        <WaveformMinimapStrip
          disabled={c.busy}
          durationSec={durationSec}
          timelineWidthPx={timelineWidthPx}
          tier={tier}
          peakCache={peaks.peakCache}
          peakCacheGeneration={peaks.peakCacheGeneration}
          peaksLoading={peaks.loading}
          isReady={widget.ready}
          onSeekToTime={onMinimapSeek}
          currentTimeSec={playback?.currentTimeSec ?? 0}
          isPlaying={playback?.playing ?? false}
          readPlayheadSec={playback?.ready ? playback.getPlayheadTime : undefined}
          subscribePlayheadFrame={playback?.clock.subscribePlayheadFrame}
          playheadChromeMode={playback?.chromeMode}
        />
      ) : null}
      <div
        ref={shellRef}
        className="waveform-tier-viewport"
        tabIndex={0}
        aria-label="波形编辑区"
        onContextMenu={interaction.onStageContextMenu}
      >
      <div ref={bindTier} className="waveform-tier-scroll" onScroll={() => scheduleTierScrollFrame()}>
        <div ref={contentRef} className="waveform-timeline-shell" data-waveform-height={display.waveformHeightPx}>
          {gate.deferDecodeMount ? null : <WaveformWidgetHost
            durationSec={durationSec}
            heightPx={display.waveformRenderHeightPx}
            ready={widget.ready}
            disabled={c.busy}
            applied={applied}
            layerRef={widgetLayerRef}
            onReadyChange={onReadyChange}
            onHeightApplied={display.markWaveformRenderHeightApplied}
          />}
          <div ref={previewRef} className={display.waveformHeightDragging ? "waveform-peaks-preview waveform-peaks-preview-dragging" : "waveform-peaks-preview"}>
            <WaveformViewportPeaksCanvas
              durationSec={durationSec}
              timelineWidthPx={timelineWidthPx}
              heightPx={display.waveformPaintedHeightPx}
              peakCache={peaks.peakCache}
              peakCacheGeneration={peaks.peakCacheGeneration}
              readViewport={readViewport}
            />
          </div>
          <WaveformSegmentBandCanvas
            segments={c.segments}
            durationSec={durationSec}
            timelineWidthPx={timelineWidthPx}
            heightPx={display.waveformHeightPx}
            hostSelectedIdx={c.selectedIdx}
            readViewport={readViewport}
            readPlayheadSec={playback?.ready ? playback.getPlayheadTime : undefined}
          />
          <WaveformSegmentOverlay
            segments={c.segments}
            durationSec={durationSec}
            timelineWidthPx={timelineWidthPx}
            layoutHeightPx={display.waveformHeightPx}
            disabled={c.busy || !widget.ready}
            hostSelectedIdx={c.selectedIdx}
            createEnabled
            visibleIndexSet={listVisibleIndexSet}
            readPlayheadSec={readOverlayPlayheadSec}
            actions={interaction.overlayActions}
          />
          <WaveformLiveTimeRuler
            durationSec={durationSec}
            timelineWidthPx={timelineWidthPx}
            isReady={widget.ready}
            disabled={c.busy}
            readViewport={readViewport}
            onCenterTierAtClientX={scroll.centerTierAtClientX}
            onSetScrollLeftPx={scroll.userScrubScroll}
          />
        </div>
      </div>
      <WaveformPlaybackOverlay tierRef={tierRef} contentRef={contentRef} timelineWidthPx={timelineWidthPx} durationSec={durationSec} />
      </div>
      <ResizeBottomHit busy={c.busy} label="拖动调整波形高度" onPointerDown={display.beginWaveformHeightDrag} />
      {interaction.rowMenu.menu ? (
        <SegmentContextMenu
          x={interaction.rowMenu.menu.x}
          y={interaction.rowMenu.menu.y}
          items={interaction.rowMenu.menu.items}
          onSelect={interaction.rowMenu.run}
          onClose={interaction.rowMenu.close}
        />
      ) : null}
      {centre ? (
        <div className={peaks.error ? "editor-waveform-status editor-waveform-status-error" : "editor-waveform-status"} role="status">
          {centre}
        </div>
      ) : null}
    </section>
  );
});
