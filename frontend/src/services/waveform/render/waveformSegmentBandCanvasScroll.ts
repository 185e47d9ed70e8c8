// The window of the timeline that the band, peaks and ruler canvases paint (the viewport plus 1.5
// viewports each side) and the test whether the viewport has left the safe part of a painted one.

export const SEGMENT_BAND_CANVAS_BUFFER_VIEWPORTS = 1.5;
const SAFE_MARGIN_MIN_PX = 8;
const SAFE_MARGIN_BUFFER_RATIO = 0.35;

export type CanvasWindow = { leftPx: number; widthPx: number; bufferPx: number };
export type PaintedCanvasWindow = CanvasWindow & { heightPx: number };

export function computeSegmentBandCanvasWindow(i: { scrollLeftPx: number; viewportWidthPx: number; timelineWidthPx: number }): CanvasWindow {
  const t = Math.max(1, i.timelineWidthPx);
  const v = Math.max(1, i.viewportWidthPx);
  const bufferPx = SEGMENT_BAND_CANVAS_BUFFER_VIEWPORTS * v;
  const widthPx = Math.max(1, Math.floor(Math.min(t, v + 2 * bufferPx)));
  const leftPx = Math.min(Math.max(0, t - widthPx), Math.max(0, i.scrollLeftPx - bufferPx));
  return { leftPx, widthPx, bufferPx };
}

export function segmentBandCanvasNeedsRepaint(
  painted: PaintedCanvasWindow | null,
  i: { scrollLeftPx: number; viewportWidthPx: number; timelineWidthPx: number; heightPx: number },
): boolean {
  if (!painted || painted.leftPx < 0) return true;
  if (painted.heightPx !== i.heightPx) return true;
  const margin = Math.max(SAFE_MARGIN_MIN_PX, SAFE_MARGIN_BUFFER_RATIO * painted.bufferPx);
  const right = painted.leftPx + painted.widthPx;
  const safeLeft = painted.leftPx <= 0 ? 0 : painted.leftPx + margin;
  const safeRight = right >= i.timelineWidthPx ? right : right - margin;
  if (safeRight <= safeLeft) return true;
  return i.scrollLeftPx < safeLeft || i.scrollLeftPx + i.viewportWidthPx > safeRight;
}
