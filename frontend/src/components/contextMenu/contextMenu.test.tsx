import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { stubVisualViewport } from "../../test/viewport";
import { readCspLayoutRulesForElement } from "../../utils/cspElementLayout";
import { clampContextMenuPosition, estimateContextMenuSize, placeContextSubmenu } from "../../services/ui/contextMenuPosition";
import { SegmentContextMenu, type ContextMenuItem } from "./SegmentContextMenu";

const viewport = { width: 1000, height: 700, offsetX: 0, offsetY: 0 };

describe("menu position", () => {
  test.each([
    ["5 px from the right edge: the right edge lands at 992", 995, 100, { left: 792, top: 102 }],
    ["near the bottom: 8 px above the bottom edge", 100, 690, { left: 102, top: 392 }],
    ["in the open: the pointer plus 2", 300, 200, { left: 302, top: 202 }],
    ["left of the window: 8 px inside", -20, -20, { left: 8, top: 8 }],
  ])("%s", (_case, x, y, expected) => {
    expect(clampContextMenuPosition(x, y, 200, 300, viewport)).toEqual(expected);
  });

  test("visual viewport offsets shift the menu and its bounds", () => {
    expect(clampContextMenuPosition(995, 10, 200, 100, { ...viewport, offsetX: 50, offsetY: 30 })).toEqual({ left: 842, top: 42 });
  });

  test.each([
    [1, 72],
    [2, 80],
    [5, 188],
  ])("%s rows are estimated %s px high", (rows, height) => {
    expect(estimateContextMenuSize(rows)).toEqual({ width: 200, height });
  });
});

describe("SegmentContextMenu", () => {
  const items: ContextMenuItem[] = [
    { key: "copy", label: "复制路径", shortcutHint: "Ctrl+C" },
    { key: "off", label: "不可用", disabled: true },
    { key: "fontMenu", label: "字体", children: [{ key: "serif", label: "宋体", checked: true }] },
  ];

  beforeEach(() => {
    vi.useFakeTimers();
    stubVisualViewport(1000, 700);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  function open() {
    const onSelect = vi.fn();
    const onClose = vi.fn();
    render(<SegmentContextMenu x={995} y={100} items={items} onSelect={onSelect} onClose={onClose} />);
    return { onSelect, onClose, catcher: screen.getByRole("button", { name: "关闭菜单" }) };
  }

  test("opens 8 px inside the right edge before it is measured", () => {
    open();
    expect(readCspLayoutRulesForElement(screen.getByRole("menu"))).toContain("left: 792px; top: 102px;");
  });

  test("the release of the opening click does not close it; a press after 300 ms does", () => {
    const { onClose, catcher } = open();
    vi.advanceTimersByTime(100);
    fireEvent.pointerDown(catcher, { button: 0 });
    expect(onClose).not.toHaveBeenCalled();
    vi.advanceTimersByTime(250);
    fireEvent.pointerDown(catcher, { button: 2 });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.pointerDown(catcher, { button: 0 });
    expect(onClose).toHaveBeenCalledOnce();
  });

  test("a leaf selects then closes; the click after the press does not select twice", () => {
    const { onSelect, onClose } = open();
    const item = screen.getByRole("menuitem", { name: /复制路径/ });
    fireEvent.pointerDown(item, { button: 0 });
    fireEvent.click(item);
    expect(onSelect.mock.calls).toEqual([["copy"]]);
    expect(onClose).toHaveBeenCalledOnce();
  });

  test("disabled items do nothing; an item with children opens its submenu", () => {
    const { onSelect } = open();
    fireEvent.click(screen.getByRole("menuitem", { name: /不可用/ }));
    fireEvent.pointerEnter(screen.getByRole("menuitem", { name: /字体/ }));
    const serif = screen.getByRole("menuitemcheckbox", { name: /宋体/ });
    expect(serif).toHaveTextContent("✓");
    expect(serif.closest("ul")).toHaveClass("context-submenu-scroll");
    fireEvent.pointerEnter(screen.getByRole("menuitem", { name: /复制路径/ }));
    expect(screen.queryByRole("menuitemcheckbox")).not.toBeInTheDocument();
    expect(onSelect).not.toHaveBeenCalled();
  });

  test("Escape closes it", () => {
    const { onClose } = open();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledOnce();
  });
});

describe("submenu position", () => {
  test.each([
    ["room to the right and below: beside the item, 5 px above its top", { left: 300, top: 200, right: 500 }, { width: 180, height: 256 }, { top: -5, left: 200, maxHeight: null }],
    ["near the bottom: moved up to end 8 px above the bottom edge", { left: 300, top: 600, right: 500 }, { width: 180, height: 256 }, { top: -164, left: 200, maxHeight: null }],
    ["near the right edge: on the left of the item", { left: 850, top: 100, right: 990 }, { width: 180, height: 100 }, { top: -5, left: -180, maxHeight: null }],
    ["taller than the window: 8 px from the top, as high as the window allows", { left: 300, top: 400, right: 500 }, { width: 180, height: 900 }, { top: -392, left: 200, maxHeight: 684 }],
  ])("%s", (_case, item, size, expected) => {
    expect(placeContextSubmenu(item, size, viewport)).toEqual(expected);
  });
});
