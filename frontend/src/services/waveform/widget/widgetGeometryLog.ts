// A one-line geometry snapshot of the waveform widget for the desktop log, taken on the next frame.
import { logDesktop } from "../../log/desktopLog";
import type { WaveformWidgetLike } from "./waveformWidget";
import { readWidgetChannelCoverageSec } from "./widgetProgressCoverage";

export const WIDGET_MAX_CANVAS_CHUNK_PX = 8000;

const oneDecimal = (x: number) => (Number.isFinite(x) && x >= 0 ? x.toFixed(1) : "-1");

// Canvases the widget needs for its scroll width, in chunks of at most one viewport.
export function neededWidgetCanvasCount(scrollWidth: number, clientWidth: number): number {
  if (!(scrollWidth > 0)) return 1;
  return Math.ceil(scrollWidth / Math.min(WIDGET_MAX_CANVAS_CHUNK_PX, Math.max(1, clientWidth), scrollWidth));
}

export function describeWidgetGeometry(widget: WaveformWidgetLike, label: string, extra: string): string {
  const container = widget.renderer?.scrollContainer ?? widget.getWrapper().parentElement;
  const scrollW = container?.scrollWidth ?? 0;
  const clientW = container?.clientWidth ?? 0;
  const decoded = widget.getDecodedData?.();
  const decodedDur = decoded && decoded.sampleRate > 0 ? decoded.length / decoded.sampleRate : -1;
  const drawn = widget.renderer?.canvasWrapper?.querySelectorAll("canvas").length ?? 0;
  const scrollable = widget.renderer?.isScrollable ?? scrollW > clientW + 1;
  return (
    `[wf-geom] ${label} ${extra} ws_dur=${oneDecimal(widget.getDuration())} decoded_dur=${oneDecimal(decodedDur)} ` +
    `channel_sec=${oneDecimal(readWidgetChannelCoverageSec(widget))} scrollW=${scrollW} clientW=${clientW} ` +
    `scrollLeft=${Math.round(container?.scrollLeft ?? 0)} drawn=${drawn} needed=${neededWidgetCanvasCount(scrollW, clientW)} scrollable=${scrollable}`
  );
}

export function logWidgetGeomDeferred(widget: WaveformWidgetLike, label: string, extra: string): void {
  requestAnimationFrame(() => {
    try {
      void logDesktop("INFO", describeWidgetGeometry(widget, label, extra));
    } catch {
      // diagnostics only
    }
  });
}
