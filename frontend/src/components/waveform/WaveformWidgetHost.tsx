// Hosts the waveform widget for the open recording as a carrier of duration and time only: it gets
// one stub column, fills its parent and draws nothing visible; the peaks canvas draws the wave.
import { useEffect, useRef, useState, type RefObject } from "react";
import WaveSurfer from "wavesurfer.js";
import { WAVEFORM_WIDGET_BAR_DISPLAY } from "../../config/waveformWidgetDisplay";
import { takeAppliedWaveformHeight, useWaveformHeightSync, type HeightCell } from "../../hooks/waveform/useWaveformHeightSync";
import { buildWidgetMediaOnlyStubPeaks, collapseWidgetToMediaOnly } from "../../services/waveform/widget/collapseWidgetToMediaOnly";
import { logWidgetGeomDeferred } from "../../services/waveform/widget/widgetGeometryLog";
import { silenceWidgetRendererClock } from "../../services/waveform/widget/silenceWidgetRendererClock";
import type { WaveformWidgetLike } from "../../services/waveform/widget/waveformWidget";
import { installWidgetProgressAbortWarnFilter } from "../../services/waveform/widget/widgetProgressAbortWarn";
import { subscribeWidgetAfterRender } from "../../services/waveform/widget/widgetProgressCoverage";
import { readShellStyleCspNonce } from "../../utils/shellStyleCspNonce";
import { markAppliedPeaks, type WaveformAppliedZoomState } from "../../services/waveform/viewport/waveformAppliedZoom";

installWidgetProgressAbortWarnFilter();

export type WaveformWidgetHostProps = {
  durationSec: number;
  heightPx: number;
  ready: boolean;
  disabled: boolean;
  applied: WaveformAppliedZoomState;
  layerRef: RefObject<HTMLDivElement | null>;
  onReadyChange: (ready: boolean, durationSec: number) => void;
  onHeightApplied: (heightPx: number) => void;
};

export function WaveformWidgetHost({ durationSec, heightPx, ready, disabled, applied, layerRef, onReadyChange, onHeightApplied }: WaveformWidgetHostProps) {
  const containerRef = useRef<HTMLDivElement>(null);
  const [widget, setWidget] = useState<WaveformWidgetLike | null>(null);
  const appliedHeight = useRef<number | null>(null) as HeightCell;
  const pendingHeight = useRef<number | null>(null) as HeightCell;
  const live = useRef({ onReadyChange, onHeightApplied, heightPx });
  live.current = { onReadyChange, onHeightApplied, heightPx };

  useEffect(() => {
    const container = containerRef.current;
    if (!container || !(durationSec > 0)) return;
    let created: WaveSurfer | null = null;
    let offRender = () => {};
    const height = live.current.heightPx;
    appliedHeight.current = null;
    pendingHeight.current = height;
    try {
      created = WaveSurfer.create({
        container,
        height,
        peaks: buildWidgetMediaOnlyStubPeaks(),
        duration: durationSec,
        minPxPerSec: 0,
        fillParent: true,
        interact: false,
        autoScroll: false,
        hideScrollbar: true,
        cursorWidth: 0,
        waveColor: "transparent",
        progressColor: "transparent",
        cspNonce: readShellStyleCspNonce() ?? undefined,
        ...WAVEFORM_WIDGET_BAR_DISPLAY,
      });
      const like = created as unknown as WaveformWidgetLike;
      markAppliedPeaks(applied, true, 0, durationSec);
      offRender = subscribeWidgetAfterRender(like, () => {
        void collapseWidgetToMediaOnly(like);
        const px = takeAppliedWaveformHeight(appliedHeight, pendingHeight);
        if (px !== null) live.current.onHeightApplied(px);
      });
      created.on("ready", (reported) => {
        live.current.onReadyChange(true, Number(reported) || durationSec);
        logWidgetGeomDeferred(like, "ws_ready", `dur=${durationSec.toFixed(1)}`);
      });
      silenceWidgetRendererClock(created);
      setWidget(like);
    } catch {
      created = null;
    }
    return () => {
      offRender();
      setWidget(null);
      markAppliedPeaks(applied, false, Number.NaN);
      live.current.onReadyChange(false, 0);
      try {
        created?.destroy();
      } catch {
        // already gone
      }
    };
    // The widget is created once per medium; height changes go through the height sync.
  }, [durationSec, applied, appliedHeight, pendingHeight]);

  useWaveformHeightSync({ widget, container: containerRef.current, heightPx, ready, disabled, appliedHeight, pendingHeight });

  return (
    <div ref={layerRef} className={ready ? "waveform-widget-host waveform-widget-host-ready" : "waveform-widget-host"}>
      <div ref={containerRef} className="bg-transparent" role="img" aria-label="转写波形与语段时间范围" />
    </div>
  );
}
