// The overview strip above the waveform: the whole recording from the coarsest peaks, the visible
// part as a rectangle, and a press that brings the pressed time to the middle of the view.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { PeakCache } from "../../services/waveform/peaks/PeakCache";
import { computeOverviewViewportRect, drawWaveformMinimap, overviewClientXToTimeSec } from "../../services/waveform/render/waveformMinimapGeometry";
import { setDirectLayoutStyle } from "../../utils/cspElementLayout";
import { subscribeTierScrollFrame, type ViewportMetricsSnapshot } from "../../services/waveform/viewport/tierScrollFrameCoordinator";
import { resolveTierViewportMetricsDuringScrollFrame } from "../../services/waveform/viewport/waveformViewport";
import { waveformScrollProfileMinimapViewportWrite } from "../../services/waveform/viewport/waveformScrollProfile";

export const MINIMAP_RESIZE_DEBOUNCE_MS = 100;

export type WaveformMinimapStripProps = {
  disabled: boolean;
  durationSec: number;
  timelineWidthPx: number;
  tier: HTMLElement | null;
  peakCache: PeakCache | null;
  peakCacheGeneration: number;
  peaksLoading: boolean;
  isReady: boolean;
  onSeekToTime: (sec: number) => void;
  // The playhead marker: moved on every playhead frame while playing, on time changes otherwise.
  currentTimeSec?: number;
  isPlaying?: boolean;
  readPlayheadSec?: () => number;
  subscribePlayheadFrame?: (cb: (timeSec: number) => void) => () => void;
  playheadChromeMode?: "segment" | "global";
};

export function minimapPlayheadLeftPx(timeSec: number, durationSec: number, overviewWidthPx: number): number {
  if (!(durationSec > 0) || !Number.isFinite(timeSec)) return 0;
  return (Math.min(Math.max(timeSec, 0), durationSec) / durationSec) * Math.max(0, overviewWidthPx);
}

export function WaveformMinimapStrip(p: WaveformMinimapStripProps) {
  const wellRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const viewportRef = useRef<HTMLDivElement>(null);
  const [drawn, setDrawn] = useState(false);
  const seq = useRef(0);
  const lastRect = useRef("");
  const live = useRef(p);
  live.current = p;

  const paint = useCallback(async () => {
    const { durationSec, peakCache } = live.current;
    const well = wellRef.current;
    const canvas = canvasRef.current;
    if (!well || !canvas) return;
    const run = ++seq.current;
    const w = Math.max(1, Math.floor(well.clientWidth));
    const h = Math.max(1, Math.floor(well.clientHeight));
    const ratio = window.devicePixelRatio || 1;
    if (canvas.width !== Math.floor(w * ratio)) canvas.width = Math.floor(w * ratio);
    if (canvas.height !== Math.floor(h * ratio)) canvas.height = Math.floor(h * ratio);
    setDirectLayoutStyle(canvas, { width: `${w}px`, height: `${h}px` });
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const bundle = durationSec > 0 && peakCache ? (peakCache.getMinimapPeaks(w, durationSec) ?? (await peakCache.getMinimapPeaksAsync(w, durationSec))) : null;
    if (run !== seq.current) return;
    const peaks = bundle?.peaks[0];
    if (!peaks || peaks.length < 2) {
      ctx.clearRect(0, 0, w, h);
      setDrawn(false);
      return;
    }
    drawWaveformMinimap(ctx, peaks instanceof Float32Array ? peaks : Float32Array.from(peaks), w, h);
    setDrawn(true);
    lastRect.current = "";
  }, []);

  useEffect(() => {
    void paint();
  }, [paint, p.durationSec, p.peakCache, p.peakCacheGeneration, p.isReady]);

  useEffect(() => {
    const well = wellRef.current;
    if (!well) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const observer = new ResizeObserver(() => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => void paint(), MINIMAP_RESIZE_DEBOUNCE_MS);
    });
    observer.observe(well);
    return () => {
      observer.disconnect();
      if (timer !== null) clearTimeout(timer);
    };
  }, [paint]);

  const placeViewport = useCallback(() => {
    const { tier, timelineWidthPx } = live.current;
    const el = viewportRef.current;
    const well = wellRef.current;
    if (!el || !well) return;
    const m: ViewportMetricsSnapshot = resolveTierViewportMetricsDuringScrollFrame(tier, null, null);
    const rect = computeOverviewViewportRect({ ...m, timelineWidthPx, overviewWidthPx: well.clientWidth });
    const key = `${rect.leftPx.toFixed(3)}:${rect.widthPx.toFixed(3)}`;
    if (key === lastRect.current) return;
    lastRect.current = key;
    setDirectLayoutStyle(el, { left: `${rect.leftPx.toFixed(3)}px`, width: `${rect.widthPx.toFixed(3)}px` });
    waveformScrollProfileMinimapViewportWrite();
  }, []);
  useEffect(() => subscribeTierScrollFrame(placeViewport), [placeViewport]);
  useEffect(() => {
    lastRect.current = "";
    placeViewport();
  }, [placeViewport, p.timelineWidthPx, p.tier, drawn]);

  const playheadRef = useRef<HTMLDivElement>(null);
  const placePlayhead = useCallback((timeSec: number) => {
    const el = playheadRef.current;
    const well = wellRef.current;
    if (!el || !well) return;
    setDirectLayoutStyle(el, { left: `${minimapPlayheadLeftPx(timeSec, live.current.durationSec, well.clientWidth).toFixed(3)}px` });
  }, []);
  const { subscribePlayheadFrame, readPlayheadSec, isPlaying, currentTimeSec } = p;
  useEffect(() => {
    if (!p.isReady || !subscribePlayheadFrame || !readPlayheadSec) return;
    return subscribePlayheadFrame((t) => placePlayhead(t));
  }, [p.isReady, subscribePlayheadFrame, readPlayheadSec, placePlayhead]);
  useEffect(() => {
    if (isPlaying) return;
    placePlayhead(readPlayheadSec ? readPlayheadSec() : (currentTimeSec ?? 0));
  }, [isPlaying, currentTimeSec, readPlayheadSec, placePlayhead, p.durationSec, drawn]);

  const off = p.disabled || !p.isReady;
  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (off || !(p.durationSec > 0) || e.button !== 0) return;
    const box = e.currentTarget.getBoundingClientRect();
    p.onSeekToTime(overviewClientXToTimeSec(e.clientX, box, p.durationSec));
  };

  return (
    <div className="waveform-minimap-strip">
      <div
        ref={wellRef}
        className={off ? "waveform-minimap-well is-disabled" : "waveform-minimap-well"}
        role="img"
        aria-label="波形总览"
        onPointerDown={onPointerDown}
      >
        <canvas ref={canvasRef} className="waveform-minimap-canvas" />
        {p.peaksLoading && !drawn && p.durationSec > 0 && p.isReady ? <div className="waveform-minimap-pending">总览生成中…</div> : null}
        <div ref={viewportRef} className="waveform-minimap-viewport" />
        {p.durationSec > 0 ? (
          <div ref={playheadRef} className={p.playheadChromeMode === "global" ? "waveform-minimap-playhead is-global-playhead" : "waveform-minimap-playhead"} aria-hidden="true" />
        ) : null}
      </div>
    </div>
  );
}
