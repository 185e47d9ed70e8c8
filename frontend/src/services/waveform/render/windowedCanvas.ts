// Sizes a canvas that covers one window of the timeline: device pixels only when they change, the
// shell placed at the window's left, and the context scaled to CSS pixels.
import { setDirectLayoutStyle } from "../../../utils/cspElementLayout";
import type { CanvasWindow } from "./waveformSegmentBandCanvasScroll";

export function prepareWindowedCanvas(shell: HTMLElement, canvas: HTMLCanvasElement, win: CanvasWindow, heightPx: number): { ctx: CanvasRenderingContext2D | null; cssW: number; cssH: number } {
  const cssW = Math.max(1, Math.floor(win.widthPx));
  const cssH = Math.max(1, Math.floor(heightPx));
  const ratio = window.devicePixelRatio || 1;
  const pxW = Math.max(1, Math.floor(cssW * ratio));
  const pxH = Math.max(1, Math.floor(cssH * ratio));
  if (canvas.width !== pxW) canvas.width = pxW;
  if (canvas.height !== pxH) canvas.height = pxH;
  setDirectLayoutStyle(shell, { left: `${Math.round(win.leftPx * 1000) / 1000}px`, width: `${cssW}px`, height: `${cssH}px` });
  const ctx = canvas.getContext("2d");
  ctx?.setTransform(ratio, 0, 0, ratio, 0, 0);
  return { ctx, cssW, cssH };
}
