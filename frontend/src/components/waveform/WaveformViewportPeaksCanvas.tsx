// The main waveform canvas: the peaks of a window around the viewport at one column per CSS pixel,
// repainted on viewport frames; drawn from any level already read until the one the scale needs is.
import { useCallback, useEffect, useRef } from "react";
import { subscribeAppAppearance } from "../../services/theme/appearance";
import type { PeakCache } from "../../services/waveform/peaks/PeakCache";
import { computeWaveformViewportPeaksWindow, drawWaveformViewportPeaks } from "../../services/waveform/render/drawWaveformViewportPeaks";
import { readWaveformPalette } from "../../services/waveform/render/waveformThemeColors";
import { prepareWindowedCanvas } from "../../services/waveform/render/windowedCanvas";
import { segmentBandCanvasNeedsRepaint, type PaintedCanvasWindow } from "../../services/waveform/render/waveformSegmentBandCanvasScroll";
import { readTierViewportMetricsDuringScrollFrame, subscribeTierScrollFrame, type ViewportMetricsSnapshot } from "../../services/waveform/viewport/tierScrollFrameCoordinator";

export type WaveformViewportPeaksCanvasProps = {
  durationSec: number;
  timelineWidthPx: number;
  heightPx: number;
  peakCache: PeakCache | null;
  peakCacheGeneration: number;
  readViewport: () => ViewportMetricsSnapshot;
};

export function WaveformViewportPeaksCanvas({ durationSec, timelineWidthPx, heightPx, peakCache, peakCacheGeneration, readViewport }: WaveformViewportPeaksCanvasProps) {
  const shellRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const painted = useRef<PaintedCanvasWindow | null>(null);
  const levelReady = useRef(0);
  const scratch = useRef<Float32Array>(new Float32Array(0));
  const live = useRef({ durationSec, timelineWidthPx, heightPx, peakCache, readViewport });
  live.current = { durationSec, timelineWidthPx, heightPx, peakCache, readViewport };

  const paint = useCallback((force: boolean) => {
    const { durationSec: d, timelineWidthPx: t, heightPx: h, peakCache: cache, readViewport: read } = live.current;
    const shell = shellRef.current;
    const canvas = canvasRef.current;
    if (!shell || !canvas) return;
    const metrics = readTierViewportMetricsDuringScrollFrame() ?? read();
    const win = computeWaveformViewportPeaksWindow({ scrollLeftPx: metrics.scrollLeftPx, viewportWidthPx: metrics.viewportWidthPx, timelineWidthPx: t });
    const cssW = Math.max(1, Math.floor(win.widthPx));
    const cssH = Math.max(1, Math.floor(h));
    if (!force && !segmentBandCanvasNeedsRepaint(painted.current, { ...metrics, timelineWidthPx: t, heightPx: cssH })) return;
    const { ctx } = prepareWindowedCanvas(shell, canvas, win, cssH);
    painted.current = { ...win, heightPx: cssH };
    if (!ctx) return;
    const peaks =
      cache && levelReady.current > 0 && d > 0 && t > 0
        ? cache.getViewportWindowPeaks({ pxPerSec: t / d, durationSec: d, timelineWidthPx: t, windowLeftPx: win.leftPx, windowWidthPx: cssW, scratch: scratch.current })
        : null;
    if (peaks && peaks !== scratch.current) scratch.current = peaks;
    if (!peaks) ctx.clearRect(0, 0, cssW, cssH);
    else drawWaveformViewportPeaks({ ctx, peaks: peaks.subarray(0, 2 * cssW), durationSec: d, timelineWidthPx: cssW, windowLeftPx: 0, windowWidthPx: cssW, heightPx: cssH, waveColor: readWaveformPalette().waveColor });
  }, []);

  useEffect(() => {
    painted.current = null;
    levelReady.current = 0;
    if (!peakCache || !(durationSec > 0) || !(timelineWidthPx > 0)) {
      paint(true);
      return;
    }
    let current = true;
    // Drawn at once from a level already read, then again from the one the scale needs.
    if (peakCache.hasLoadedLevel()) {
      levelReady.current++;
      paint(true);
    }
    peakCache.ensureLevelForPxPerSec(timelineWidthPx / durationSec).then(
      () => {
        if (!current) return;
        levelReady.current++;
        paint(true);
      },
      () => {
        if (!current) return;
        if (!peakCache.hasLoadedLevel()) levelReady.current = 0;
        paint(true);
      },
    );
    return () => {
      current = false;
    };
  }, [peakCache, peakCacheGeneration, durationSec, timelineWidthPx, paint]);

  useEffect(() => subscribeTierScrollFrame(() => paint(false)), [paint]);
  useEffect(() => paint(false), [heightPx, paint]);
  useEffect(() => subscribeAppAppearance(() => paint(true)), [paint]);

  return (
    <div ref={shellRef} className="waveform-viewport-peaks" aria-hidden="true">
      <canvas ref={canvasRef} className="waveform-viewport-peaks-canvas" />
    </div>
  );
}
