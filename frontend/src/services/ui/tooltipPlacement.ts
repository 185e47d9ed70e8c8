// Where a tooltip goes: below its control (above when there is no room below), inside the
// window, and never over an open menu, listbox or dialog that does not hold the control.
export type Box = { left: number; top: number; right: number; bottom: number };

const GAP_PX = 6;
const MARGIN_PX = 4;

const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

export const boxesOverlap = (a: Box, others: readonly Box[]) => others.some((b) => overlaps(a, b));

// The tooltip's top-left corner, or null when every place would cover an open menu.
export function placeTooltip(anchor: Box, size: { width: number; height: number }, viewport: { width: number; height: number }, avoid: readonly Box[]): { left: number; top: number } | null {
  const left = Math.max(MARGIN_PX, Math.min(anchor.left, viewport.width - size.width - MARGIN_PX));
  const below = anchor.bottom + GAP_PX;
  const above = anchor.top - GAP_PX - size.height;
  const candidates = below + size.height <= viewport.height - MARGIN_PX || above < MARGIN_PX ? [below, above] : [above, below];
  for (const top of candidates) {
    const box = { left, top, right: left + size.width, bottom: top + size.height };
    if (top >= 0 && !boxesOverlap(box, avoid)) return { left, top };
  }
  return null;
}
