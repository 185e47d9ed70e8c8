// The segment bands of the open file on one canvas covering a window around the viewport; it
// repaints when the viewport leaves the painted window, the selection or the segment bounds change,
// or the playhead passes another segment's start (the played bands take the visited tint).
import { useCallback, useEffect, useMemo, useRef } from "react";
import type { SegmentTiming } from "../../services/editor/segmentTimeline";
import type { SegmentDto } from "../../ipc/projectTypes";
import { getTranscriptProjectionSnapshot, transcriptProjectionStore } from "../../services/editor/transcriptEditorRegistry";
import { subscribeAppAppearance } from "../../services/theme/appearance";
import { drawWaveformSegmentBands } from "../../services/waveform/render/drawWaveformSegmentBands";
import { readWaveformOverlayDraft, waveformDraftSignature, waveformDraftSkipIndices, waveformOverlayDraftStore } from "../../services/waveform/waveformOverlayDraftStore";
import { resolveWaveformSelectionChromeView, resolveWaveformSelectionRenderProjection } from "../../services/waveform/segments/waveformSelectionRenderProjection";
import { selectionProfileAdd, selectionProfileIsActive } from "../../services/ui/selectionLatencyProfile";
import { waveformScrollProfileBandRepaint, waveformScrollProfileBandSkipped } from "../../services/waveform/viewport/waveformScrollProfile";
import {
  readPlaybackTimeDuringViewportFrame,
  readTierViewportMetricsDuringScrollFrame,
  requestWaveformSegmentBandPaint,
  subscribePlaybackFrame,
  subscribeTierScrollFrame,
  type ViewportMetricsSnapshot,
} from "../../services/waveform/viewport/tierScrollFrameCoordinator";
import { resolveVisitedSegmentIndexAtPlayhead } from "../../services/waveform/render/waveformSegmentBandCanvasColors";
import { computeSegmentBandCanvasWindow, segmentBandCanvasNeedsRepaint, type PaintedCanvasWindow } from "../../services/waveform/render/waveformSegmentBandCanvasScroll";
import { selectPackableSegmentIndices } from "../../services/waveform/segments/waveformSegmentPackable";
import { invalidateWaveformSegmentBandPaletteCache } from "../../services/waveform/render/waveformThemeColors";
import { prepareWindowedCanvas } from "../../services/waveform/render/windowedCanvas";

export type WaveformSegmentBandCanvasProps = {
  segments: readonly SegmentTiming[];
  durationSec: number;
  timelineWidthPx: number;
  heightPx: number;
  hostSelectedIdx: number;
  readViewport: () => ViewportMetricsSnapshot;
  // The display playhead, read until the first playback frame after a change of the bands.
  readPlayheadSec?: () => number;
};

// Start, end and low confidence of every segment: text edits leave it unchanged.
export function waveformBoundsSignature(segments: readonly Pick<SegmentDto, "start_sec" | "end_sec" | "low_confidence">[]): string {
  const r3 = (x: number) => (Number.isFinite(x) ? Math.round(x * 1000) / 1000 : 0);
  return segments.map((s) => `${r3(s.start_sec)}\t${r3(s.end_sec)}\t${s.low_confidence ? "1" : "0"}`).join("|");
}

// The overlay root beside the canvas: its elements draw the selected and dragged bands.
const overlayRootOf = (shell: HTMLElement) => shell.parentElement?.querySelector(".waveform-segment-overlay") ?? null;

export function WaveformSegmentBandCanvas({ segments, durationSec, timelineWidthPx, heightPx, hostSelectedIdx, readViewport, readPlayheadSec }: WaveformSegmentBandCanvasProps) {
  const shellRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const painted = useRef<(PaintedCanvasWindow & { selection: string }) | null>(null);
  const dominant = useMemo(() => new Set(selectPackableSegmentIndices(segments, durationSec).dominantSpanIndices), [segments, durationSec]);
  const bounds = useMemo(() => waveformBoundsSignature(segments), [segments]);
  const live = useRef({ segments, durationSec, timelineWidthPx, heightPx, hostSelectedIdx, readViewport, readPlayheadSec, dominant });
  live.current = { segments, durationSec, timelineWidthPx, heightPx, hostSelectedIdx, readViewport, readPlayheadSec, dominant };
  const framePlayheadSec = useRef<number | null>(null);

  const paint = useCallback(() => {
    const i = live.current;
    const shell = shellRef.current;
    const canvas = canvasRef.current;
    if (!shell || !canvas) return;
    const metrics = readTierViewportMetricsDuringScrollFrame() ?? i.readViewport();
    const win = computeSegmentBandCanvasWindow({ ...metrics, timelineWidthPx: i.timelineWidthPx });
    const heightPxNow = Math.max(1, Math.floor(i.heightPx));
    const projection = getTranscriptProjectionSnapshot();
    const playheadSec = framePlayheadSec.current ?? readPlaybackTimeDuringViewportFrame() ?? i.readPlayheadSec?.() ?? Number.NaN;
    const visited = resolveVisitedSegmentIndexAtPlayhead(i.segments, playheadSec);
    const draft = readWaveformOverlayDraft();
    const view = resolveWaveformSelectionChromeView(projection, i.hostSelectedIdx, i.segments.length);
    const render = resolveWaveformSelectionRenderProjection(i.segments.length, view, draft?.idx ?? -1, overlayRootOf(shell));
    const skip = new Set([...render.canvasSkipIndexSet, ...waveformDraftSkipIndices(draft)]);
    const selection = `p:${projection.primaryIdx}:${projection.selectionVersion}:${projection.selectedSet.size}:${i.hostSelectedIdx}:v${visited}:d${waveformDraftSignature(draft)}:s${[...skip].join(",")}`;
    const last = painted.current;
    if (last && last.selection === selection && !segmentBandCanvasNeedsRepaint(last, { ...metrics, timelineWidthPx: i.timelineWidthPx, heightPx: heightPxNow })) {
      waveformScrollProfileBandSkipped();
      return;
    }
    const started = performance.now();
    const { ctx, cssW, cssH } = prepareWindowedCanvas(shell, canvas, win, heightPxNow);
    painted.current = { ...win, heightPx: cssH, selection };
    if (!ctx) return;
    drawWaveformSegmentBands({
      ctx,
      segments: i.segments,
      dominantIndices: i.dominant,
      scrollLeftPx: win.leftPx,
      viewportWidthPx: cssW,
      timelineWidthPx: i.timelineWidthPx,
      durationSec: i.durationSec,
      layoutHeightPx: cssH,
      playheadSec,
      skipIndices: skip,
      ...view,
    });
    const paintMs = performance.now() - started;
    waveformScrollProfileBandRepaint(true, paintMs);
    if (selectionProfileIsActive()) selectionProfileAdd("bandPaint", paintMs);
  }, []);

  useEffect(() => subscribeTierScrollFrame(paint), [paint]);
  // Playback frames run the tier frame right after them, which repaints when the frontier moved.
  useEffect(() => subscribePlaybackFrame((t) => void (framePlayheadSec.current = t)), []);
  useEffect(() => transcriptProjectionStore.subscribe(() => requestWaveformSegmentBandPaint()), []);
  useEffect(() => waveformOverlayDraftStore.subscribe(() => requestWaveformSegmentBandPaint()), []);
  useEffect(
    () =>
      subscribeAppAppearance(() => {
        invalidateWaveformSegmentBandPaletteCache();
        painted.current = null;
        requestWaveformSegmentBandPaint({ force: true });
      }),
    [],
  );
  useEffect(() => {
    painted.current = null;
    requestWaveformSegmentBandPaint({ force: true });
  }, [bounds, durationSec, timelineWidthPx, heightPx, dominant, hostSelectedIdx]);
  useEffect(() => {
    framePlayheadSec.current = null;
  }, [bounds]);

  return (
    <div ref={shellRef} className="waveform-segment-band-shell" aria-hidden="true">
      <canvas ref={canvasRef} className="waveform-segment-band-canvas" />
    </div>
  );
}
