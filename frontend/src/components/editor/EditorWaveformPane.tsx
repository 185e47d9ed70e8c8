// The waveform pane of the editor for the opened recording: it loads the file's peaks, lays the
// timeline out at the stored zoom inside the tier scroll element, draws the peaks canvas, hosts
// the waveform widget and shows the peaks status texts.
import { useCallback, useEffect, useRef, useState } from "react";
import { useFileViewRestoreZoom } from "../../hooks/useFileViewStateRestoreEffect";
import { useWaveformPeaks } from "../../hooks/useWaveformPeaks";
import type { ProjectControllerApi } from "../../pages/useProjectController";
import { resolveWaveformPeaksPhase } from "../../services/waveform/waveformPeaksPhase";
import { resolveWaveformCenterStatusLabel, resolveWaveformHeaderStatusLabel } from "../../services/waveform/waveformRenderStatus";
import { setCspLayoutRules } from "../../utils/cspElementLayout";
import { clampPxPerSecForLayout, computeTimelineWidthPx, TIMELINE_PX_PER_SEC } from "../../utils/pxPerSec";
import { registerTierScrollFrameMetricsSupplier, scheduleTierScrollFrame, type ViewportMetricsSnapshot } from "../../utils/tierScrollFrameCoordinator";
import { readStoredWaveformPxPerSec, readWaveformHeightPx, subscribeWaveformPrefs } from "../../utils/waveformPrefs";
import { WaveformPlaybackOverlay } from "./WaveformPlaybackOverlay";
import { WaveformViewportPeaksCanvas } from "./WaveformViewportPeaksCanvas";
import { WaveformWidgetHost } from "./WaveformWidgetHost";
import "../../styles/editorWaveform.css";

export const WAVEFORM_BACKGROUND_PEAKS_ENABLED = true;

export type EditorWaveformSource = Pick<ProjectControllerApi, "current" | "currentFileId" | "audioSrc">;

const positive = (x: number | null | undefined): number => (x != null && x > 0 ? x : 0);

export function EditorWaveformPane({ c }: { c: EditorWaveformSource }) {
  const projectId = c.current?.id ?? null;
  const mediaAddress = c.audioSrc !== "" && c.currentFileId ? c.audioSrc : null;
  const fileDuration = positive(c.current?.files.find((f) => f.id === c.currentFileId)?.duration_sec);
  const peaks = useWaveformPeaks(projectId, mediaAddress ? c.currentFileId : null, fileDuration, WAVEFORM_BACKGROUND_PEAKS_ENABLED, mediaAddress);
  const [heightPx, setHeightPx] = useState(readWaveformHeightPx);
  const [zoom, setZoom] = useState(() => readStoredWaveformPxPerSec() ?? TIMELINE_PX_PER_SEC);
  const [widgetReady, setWidgetReady] = useState(false);
  const tierRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);

  useEffect(() => subscribeWaveformPrefs(() => setHeightPx(readWaveformHeightPx())), []);
  useFileViewRestoreZoom(c.currentFileId, mediaAddress, setZoom);

  const durationSec = fileDuration || positive(peaks.status?.durationSec) || positive(peaks.peakCache?.durationSec);
  const timelineWidthPx = durationSec > 0 ? computeTimelineWidthPx(durationSec, clampPxPerSecForLayout(zoom, durationSec)) : 0;

  const readViewport = useCallback((): ViewportMetricsSnapshot => {
    const el = tierRef.current;
    return { scrollLeftPx: el ? el.scrollLeft : 0, viewportWidthPx: Math.max(1, el?.clientWidth ?? 0) };
  }, []);

  useEffect(() => {
    registerTierScrollFrameMetricsSupplier(readViewport);
    return () => registerTierScrollFrameMetricsSupplier(null);
  }, [readViewport]);

  useEffect(() => {
    if (contentRef.current) setCspLayoutRules(contentRef.current, { width: `${Math.max(1, timelineWidthPx)}px`, height: `${heightPx}px` }, "waveform-pane");
    scheduleTierScrollFrame();
  }, [timelineWidthPx, heightPx]);

  if (!mediaAddress) return null;

  const phase = resolveWaveformPeaksPhase({
    mediaAddress,
    peaksLoading: peaks.loading,
    hasPeakCache: peaks.peakCache !== null,
    peaksUnavailable: peaks.peaksUnavailable,
    peaksApplied: widgetReady && peaks.peakCache !== null,
    waveformReady: widgetReady,
    backgroundPeaksEnabled: WAVEFORM_BACKGROUND_PEAKS_ENABLED,
    mountDeferred: false,
  });
  const statusInput = { phase, mountDeferTimedOut: false, waveformReady: widgetReady, peaksError: peaks.error, hasPeakCache: peaks.peakCache !== null, mediaDurationSec: durationSec };
  const centre = resolveWaveformCenterStatusLabel(statusInput);
  const header = resolveWaveformHeaderStatusLabel(statusInput);

  return (
    <section className="editor-waveform-pane" aria-label="波形" data-peaks-phase={phase}>
      <div className="editor-waveform-pane-header" aria-live="polite">
        {header}
      </div>
      <div className="waveform-tier-viewport">
      <div ref={tierRef} className="waveform-tier-scroll" onScroll={() => scheduleTierScrollFrame()}>
        <div ref={contentRef} className="waveform-timeline-shell">
          <WaveformWidgetHost durationSec={durationSec} heightPx={heightPx} ready={widgetReady} onReadyChange={setWidgetReady} />
          <WaveformViewportPeaksCanvas
            durationSec={durationSec}
            timelineWidthPx={timelineWidthPx}
            heightPx={heightPx}
            peakCache={peaks.peakCache}
            peakCacheGeneration={peaks.peakCacheGeneration}
            readViewport={readViewport}
          />
        </div>
      </div>
      <WaveformPlaybackOverlay tierRef={tierRef} contentRef={contentRef} timelineWidthPx={timelineWidthPx} durationSec={durationSec} />
      </div>
      {centre ? (
        <div className={peaks.error ? "editor-waveform-status editor-waveform-status-error" : "editor-waveform-status"} role="status">
          {centre}
        </div>
      ) : null}
    </section>
  );
}
