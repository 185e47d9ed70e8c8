// The main waveform canvas: the peaks of a window around the viewport at one column per CSS pixel,
// repainted on viewport frames once the level the scale needs is loaded.
import { useCallback, useEffect, useRef } from "react";
import type { PeakCache } from "../../services/waveform/PeakCache";
import { computeWaveformViewportPeaksWindow, drawWaveformViewportPeaks, type PeaksWindow } from "../../services/waveform/drawWaveformViewportPeaks";
import { setDirectLayoutStyle } from "../../utils/cspElementLayout";
import { readTierViewportMetricsDuringScrollFrame, subscribeTierScrollFrame, type ViewportMetricsSnapshot } from "../../utils/tierScrollFrameCoordinator";

export type WaveformViewportPeaksCanvasProps = {
  durationSec: number;
  timelineWidthPx: number;
  heightPx: number;
  peakCache: PeakCache | null;
  peakCacheGeneration: number;
  readViewport: () => ViewportMetricsSnapshot;
};

const WAVE_COLOR_FALLBACK = "#5a5a5f";

function readWaveColor(): string {
  try {
    return getComputedStyle(document.documentElement).getPropertyValue("--zen-wf-wave").trim() || WAVE_COLOR_FALLBACK;
  } catch {
    return WAVE_COLOR_FALLBACK;
  }
}

export function WaveformViewportPeaksCanvas({ durationSec, timelineWidthPx, heightPx, peakCache, peakCacheGeneration, readViewport }: WaveformViewportPeaksCanvasProps) {
  const shellRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const painted = useRef<PeaksWindow | null>(null);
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
    const last = painted.current;
    if (!force && last && last.leftPx <= metrics.scrollLeftPx && metrics.scrollLeftPx + metrics.viewportWidthPx <= last.leftPx + last.widthPx) return;
    const cssW = Math.max(1, Math.floor(win.widthPx));
    const cssH = Math.max(1, Math.floor(h));
    const ratio = window.devicePixelRatio || 1;
    const pxW = Math.floor(cssW * ratio);
    const pxH = Math.floor(cssH * ratio);
    if (canvas.width !== pxW) canvas.width = pxW;
    if (canvas.height !== pxH) canvas.height = pxH;
    setDirectLayoutStyle(shell, { left: `${Math.round(win.leftPx * 1000) / 1000}px`, width: `${cssW}px`, height: `${cssH}px` });
    painted.current = win;
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const peaks =
      cache && levelReady.current > 0 && d > 0 && t > 0
        ? cache.getViewportWindowPeaks({ pxPerSec: t / d, durationSec: d, timelineWidthPx: t, windowLeftPx: win.leftPx, windowWidthPx: cssW, scratch: scratch.current })
        : null;
    if (peaks && peaks !== scratch.current) scratch.current = peaks;
    if (!peaks) ctx.clearRect(0, 0, cssW, cssH);
    else drawWaveformViewportPeaks({ ctx, peaks: peaks.subarray(0, 2 * cssW), durationSec: d, timelineWidthPx: cssW, windowLeftPx: 0, windowWidthPx: cssW, heightPx: cssH, waveColor: readWaveColor() });
  }, []);

  useEffect(() => {
    painted.current = null;
    levelReady.current = 0;
    if (!peakCache || !(durationSec > 0) || !(timelineWidthPx > 0)) {
      paint(true);
      return;
    }
    let current = true;
    peakCache.ensureLevelForPxPerSec(timelineWidthPx / durationSec).then(
      () => {
        if (!current) return;
        levelReady.current++;
        paint(true);
      },
      () => {
        if (!current) return;
        levelReady.current = 0;
        paint(true);
      },
    );
    return () => {
      current = false;
    };
  }, [peakCache, peakCacheGeneration, durationSec, timelineWidthPx, paint]);

  useEffect(() => subscribeTierScrollFrame(() => paint(false)), [paint]);

  return (
    <div ref={shellRef} className="waveform-viewport-peaks" aria-hidden="true">
      <canvas ref={canvasRef} className="waveform-viewport-peaks-canvas" />
    </div>
  );
}
