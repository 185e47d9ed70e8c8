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

// Where a submenu opens, relative to its item: beside it (right, else left when the right side has
// no room), level with it, moved up as far as it would cross the bottom edge, and never taller than
// the visible area (a height limit only when it would be).
export type SubmenuPlacement = { top: number; left: number; maxHeight: number | null };
export const SUBMENU_TOP_OFFSET = -5;

export function placeContextSubmenu(
  item: { left: number; top: number; right: number },
  size: { width: number; height: number },
  viewport: Viewport = readViewport(),
): SubmenuPlacement {
  const maxHeight = Math.max(0, viewport.height - 2 * CONTEXT_MENU_EDGE);
  const height = Math.min(size.height, maxHeight);
  const lowest = viewport.offsetY + viewport.height - CONTEXT_MENU_EDGE - height;
  const top = Math.max(viewport.offsetY + CONTEXT_MENU_EDGE, Math.min(item.top + SUBMENU_TOP_OFFSET, lowest));
  const roomRight = item.right + size.width <= viewport.offsetX + viewport.width - CONTEXT_MENU_EDGE;
  const left = roomRight ? item.right : Math.max(viewport.offsetX + CONTEXT_MENU_EDGE, item.left - size.width);
  return { top: top - item.top, left: left - item.left, maxHeight: size.height > maxHeight ? maxHeight : null };
}
