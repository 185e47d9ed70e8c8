// Hosts the waveform widget for the open recording as a carrier of duration and time only: it gets
// one stub column, fills its parent and draws nothing visible; the peaks canvas draws the wave.
import { useEffect, useRef } from "react";
import WaveSurfer from "wavesurfer.js";
import { WAVEFORM_WIDGET_BAR_DISPLAY } from "../../config/waveformWidgetDisplay";
import { buildWidgetMediaOnlyStubPeaks, collapseWidgetToMediaOnly } from "../../services/waveform/collapseWidgetToMediaOnly";
import { silenceWidgetRendererClock } from "../../services/waveform/silenceWidgetRendererClock";
import type { WaveformWidgetLike } from "../../services/waveform/waveformWidget";
import { installWidgetProgressAbortWarnFilter } from "../../services/waveform/widgetProgressAbortWarn";
import { subscribeWidgetAfterRender } from "../../services/waveform/widgetProgressCoverage";
import { readShellStyleCspNonce } from "../../utils/shellStyleCspNonce";

installWidgetProgressAbortWarnFilter();

export type WaveformWidgetHostProps = {
  durationSec: number;
  heightPx: number;
  ready: boolean;
  onReadyChange: (ready: boolean) => void;
};

export function WaveformWidgetHost({ durationSec, heightPx, ready, onReadyChange }: WaveformWidgetHostProps) {
  const containerRef = useRef<HTMLDivElement>(null);
  const readyRef = useRef(onReadyChange);
  readyRef.current = onReadyChange;

  useEffect(() => {
    const container = containerRef.current;
    if (!container || !(durationSec > 0)) return;
    let widget: WaveSurfer | null = null;
    let offRender = () => {};
    try {
      widget = WaveSurfer.create({
        container,
        height: heightPx,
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
      const like = widget as unknown as WaveformWidgetLike;
      offRender = subscribeWidgetAfterRender(like, () => void collapseWidgetToMediaOnly(like));
      widget.on("ready", () => readyRef.current(true));
      silenceWidgetRendererClock(widget);
    } catch {
      widget = null;
    }
    return () => {
      offRender();
      readyRef.current(false);
      try {
        widget?.destroy();
      } catch {
        // already gone
      }
    };
    // The widget is created once per medium; height changes do not re-create it.
  }, [durationSec]);

  return (
    <div className={ready ? "waveform-widget-host waveform-widget-host-ready" : "waveform-widget-host"}>
      <div ref={containerRef} className="bg-transparent" role="img" aria-label="转写波形与语段时间范围" />
    </div>
  );
}
