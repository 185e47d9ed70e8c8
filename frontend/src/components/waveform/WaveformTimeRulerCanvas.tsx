// The time ruler along the bottom of the waveform, painted over the same window as the bands; a
// press centres the view at the pointer, a drag scrolls it. While the given time moves the major
// ticks brighten.
import { useCallback, useEffect, useRef, type PointerEvent as ReactPointerEvent } from "react";
import { useWaveformRulerTimeActivity } from "../../hooks/waveform/useWaveformTimeRulerInteraction";
import { subscribeAppAppearance } from "../../services/theme/appearance";
import { defaultWaveformRulerCanvasPalette, drawWaveformTimeRuler, WAVEFORM_EMBEDDED_RULER_HEIGHT_PX, type WaveformRulerCanvasPalette } from "../../services/waveform/render/drawWaveformTimeRuler";
import { formatMediaTime } from "../../services/text/formatMediaTime";
import { startPointerDragSession } from "../../utils/pointerDragSession";
import { readTierViewportMetricsDuringScrollFrame, requestWaveformSegmentBandPaint, subscribeTierScrollFrame, type ViewportMetricsSnapshot } from "../../services/waveform/viewport/tierScrollFrameCoordinator";
import { computeSegmentBandCanvasWindow, segmentBandCanvasNeedsRepaint, type PaintedCanvasWindow } from "../../services/waveform/render/waveformSegmentBandCanvasScroll";
import { prepareWindowedCanvas } from "../../services/waveform/render/windowedCanvas";
import { waveformScrollProfileRulerRepaint, waveformScrollProfileRulerSkipped } from "../../services/waveform/viewport/waveformScrollProfile";

const DRAG_THRESHOLD_PX = 3;

export type WaveformTimeRulerCanvasProps = {
  durationSec: number;
  timelineWidthPx: number;
  isReady: boolean;
  disabled: boolean;
  readViewport: () => ViewportMetricsSnapshot;
  onCenterTierAtClientX: (clientX: number) => void;
  onSetScrollLeftPx: (px: number) => void;
  currentTimeSec?: number;
};

export function WaveformTimeRulerCanvas(p: WaveformTimeRulerCanvasProps) {
  const shellRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const painted = useRef<PaintedCanvasWindow | null>(null);
  const palette = useRef<WaveformRulerCanvasPalette | null>(null);
  const interactionActive = useWaveformRulerTimeActivity(p.currentTimeSec);
  const live = useRef({ ...p, interactionActive });
  live.current = { ...p, interactionActive };
  const paintable = p.isReady && p.durationSec > 0 && p.timelineWidthPx > 0;

  const paint = useCallback(() => {
    const i = live.current;
    const shell = shellRef.current;
    const canvas = canvasRef.current;
    if (!shell || !canvas || !(i.durationSec > 0) || !(i.timelineWidthPx > 0)) return;
    const metrics = readTierViewportMetricsDuringScrollFrame() ?? i.readViewport();
    const probe = { ...metrics, timelineWidthPx: i.timelineWidthPx, heightPx: WAVEFORM_EMBEDDED_RULER_HEIGHT_PX };
    if (!segmentBandCanvasNeedsRepaint(painted.current, probe)) {
      waveformScrollProfileRulerSkipped(false);
      return;
    }
    const started = performance.now();
    const win = computeSegmentBandCanvasWindow(probe);
    const { ctx, cssW } = prepareWindowedCanvas(shell, canvas, win, WAVEFORM_EMBEDDED_RULER_HEIGHT_PX);
    painted.current = { ...win, heightPx: WAVEFORM_EMBEDDED_RULER_HEIGHT_PX };
    if (!ctx) return;
    palette.current ??= defaultWaveformRulerCanvasPalette();
    drawWaveformTimeRuler({
      ctx,
      scrollLeftPx: win.leftPx,
      viewportWidthPx: cssW,
      timelineWidthPx: i.timelineWidthPx,
      durationSec: i.durationSec,
      formatMediaTime,
      interactionActive: i.interactionActive,
      palette: palette.current,
    });
    waveformScrollProfileRulerRepaint(true, performance.now() - started);
  }, []);

  useEffect(() => subscribeTierScrollFrame(paint), [paint]);
  useEffect(
    () =>
      subscribeAppAppearance(() => {
        palette.current = null;
        painted.current = null;
        requestWaveformSegmentBandPaint({ force: true });
      }),
    [],
  );
  useEffect(() => {
    painted.current = null;
    requestWaveformSegmentBandPaint({ force: true });
  }, [p.durationSec, p.timelineWidthPx, p.isReady, interactionActive]);

  const onPointerDown = useCallback((e: ReactPointerEvent<HTMLDivElement>) => {
    const i = live.current;
    if (e.button !== 0 || i.disabled) return;
    const startX = e.clientX;
    const startScroll = i.readViewport().scrollLeftPx;
    let dragging = false;
    let lastX = startX;
    startPointerDragSession(
      e.currentTarget,
      e.pointerId,
      (ev) => {
        lastX = ev.clientX;
        const dx = ev.clientX - startX;
        if (!dragging && Math.abs(dx) <= DRAG_THRESHOLD_PX) return;
        dragging = true;
        live.current.onSetScrollLeftPx(startScroll - dx);
      },
      () => {
        if (!dragging) live.current.onCenterTierAtClientX(lastX);
      },
    );
  }, []);

  const off = p.disabled || !paintable;
  return (
    <div ref={shellRef} className={paintable ? "waveform-embedded-time-ruler" : "waveform-embedded-time-ruler waveform-embedded-time-ruler-hidden"}>
      <div className={off ? "waveform-time-ruler-strip is-disabled" : "waveform-time-ruler-strip"} onPointerDown={off ? undefined : onPointerDown}>
        <canvas ref={canvasRef} className="waveform-time-ruler-canvas" />
      </div>
    </div>
  );
}
