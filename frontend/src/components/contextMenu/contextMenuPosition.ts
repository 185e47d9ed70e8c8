// Where a context menu opens: at the pointer, kept 8 px inside the visible area.
import { readViewport, type Viewport } from "../../utils/viewport";

export const CONTEXT_MENU_EDGE = 8;
const POINTER_OFFSET = 2;

export function estimateContextMenuSize(itemCount: number): { width: number; height: number } {
  return { width: 200, height: Math.max(72, itemCount * 36 + 8) };
}

export function clampContextMenuPosition(
  x: number,
  y: number,
  width: number,
  height: number,
  viewport: Viewport = readViewport(),
): { left: number; top: number } {
  const axis = (pointer: number, offset: number, extent: number, size: number) =>
    Math.max(
      offset + CONTEXT_MENU_EDGE,
      Math.min(pointer + POINTER_OFFSET + offset, offset + extent - size - CONTEXT_MENU_EDGE),
    );
  return { left: axis(x, viewport.offsetX, viewport.width, width), top: axis(y, viewport.offsetY, viewport.height, height) };
}
