import { describe, expect, it } from "vitest";
import { placeTooltip, type Box } from "./tooltipPlacement";

const viewport = { width: 1280, height: 800 };
const size = { width: 120, height: 24 };
const box = (left: number, top: number, width: number, height: number): Box => ({ left, top, right: left + width, bottom: top + height });

describe("tooltip placement", () => {
  it.each<[string, Box, Box[], { left: number; top: number } | null]>([
    ["below its control", box(100, 100, 40, 30), [], { left: 100, top: 136 }],
    ["above a control at the window's bottom", box(100, 760, 40, 30), [], { left: 100, top: 730 }],
    ["inside the window's right edge", box(1250, 100, 20, 20), [], { left: 1156, top: 126 }],
    ["above when the open menu lies below", box(100, 300, 40, 30), [box(90, 332, 200, 160)], { left: 100, top: 270 }],
    ["nowhere when the menu lies on both sides", box(100, 300, 40, 30), [box(90, 332, 200, 160), box(90, 200, 200, 98)], null],
  ])("%s", (_name, anchor, menus, want) => expect(placeTooltip(anchor, size, viewport, menus)).toEqual(want));
});
