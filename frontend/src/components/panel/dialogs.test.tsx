import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { stubVisualViewport } from "../../test/viewport";
import { readCspLayoutRulesForElement } from "../../utils/cspElementLayout";
import { CompactConfirmDialog } from "./CompactConfirmDialog";
import { CompactFloatingDialog } from "./CompactFloatingDialog";
import { DialogOverlay } from "./DialogOverlay";
import { hasOpenDialogEscapeHandler, registerDialogEscape } from "../../hooks/dialogEscapeStack";
import { FloatingPanelTemplate } from "./FloatingPanelTemplate";

const pressEscape = (init: KeyboardEventInit = {}) => fireEvent.keyDown(window, { key: "Escape", ...init });

beforeEach(() => {
  localStorage.clear();
  stubVisualViewport();
});
afterEach(() => vi.unstubAllGlobals());

describe("Escape stack", () => {
  test("closes only the top entry; a veto on top closes nothing; the listener goes with the last entry", () => {
    const lower = vi.fn();
    const upper = vi.fn();
    let veto = false;
    const removeLower = registerDialogEscape({ close: lower });
    const removeUpper = registerDialogEscape({ close: upper, canClose: () => !veto });
    pressEscape();
    expect([upper.mock.calls.length, lower.mock.calls.length]).toEqual([1, 0]);
    veto = true;
    pressEscape();
    expect([upper.mock.calls.length, lower.mock.calls.length]).toEqual([1, 0]);
    removeUpper();
    pressEscape({ isComposing: true });
    expect(lower).not.toHaveBeenCalled();
    pressEscape();
    expect(lower).toHaveBeenCalledOnce();
    removeLower();
    expect(hasOpenDialogEscapeHandler()).toBe(false);
  });

  test("two open dialogs: Escape closes the upper one first", () => {
    function Two() {
      const [open, setOpen] = useState({ a: true, b: true });
      return (
        <>
          <CompactFloatingDialog id="a" title="下层" open={open.a} onClose={() => setOpen((o) => ({ ...o, a: false }))} fallbackHeight={200}>
            甲
          </CompactFloatingDialog>
          <CompactFloatingDialog id="b" title="上层" open={open.b} onClose={() => setOpen((o) => ({ ...o, b: false }))} fallbackHeight={200}>
            乙
          </CompactFloatingDialog>
        </>
      );
    }
    render(<Two />);
    pressEscape();
    expect(screen.queryByRole("dialog", { name: "上层" })).not.toBeInTheDocument();
    expect(screen.getByRole("dialog", { name: "下层" })).toBeInTheDocument();
    pressEscape();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });
});

describe("CompactConfirmDialog", () => {
  test.each([
    [false, 1, "删除"],
    [true, 0, "删除中…"],
  ])("busy %s: Escape, scrim and cancel close it %s time(s); confirm reads %s", (busy, cancels, label) => {
    const onCancel = vi.fn();
    render(
      <CompactConfirmDialog title="删除项目？" open busy={busy} onCancel={onCancel} onConfirm={() => undefined} confirmLabel="删除" busyConfirmLabel="删除中…" confirmVariant="danger">
        删除后不可恢复。
      </CompactConfirmDialog>,
    );
    const dialog = screen.getByRole("alertdialog", { name: "删除项目？" });
    expect(screen.getByRole("button", { name: "取消" })).toHaveAttribute("title", "取消 (Esc)");
    expect(screen.getByRole("button", { name: label })).toHaveProperty("disabled", busy);
    pressEscape();
    fireEvent.click(document.querySelector(".overlay-scrim")!);
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(onCancel).toHaveBeenCalledTimes(cancels * 3);
    expect(dialog).toBeInTheDocument();
  });
});

test("a full-window overlay sits on its layer; backdrop presses and Escape reach their handlers", () => {
  const onBackdropPress = vi.fn();
  const onEscape = vi.fn();
  render(
    <DialogOverlay open layer="gate" onBackdropPress={onBackdropPress} onEscape={onEscape}>
      <p>正在转写，确定离开？</p>
    </DialogOverlay>,
  );
  const overlay = document.querySelector(".dialog-overlay")!;
  expect(overlay).toHaveClass("overlay-layer-120");
  fireEvent.click(screen.getByText("正在转写，确定离开？"));
  expect(onBackdropPress).not.toHaveBeenCalled();
  fireEvent.click(overlay);
  pressEscape();
  expect([onBackdropPress.mock.calls.length, onEscape.mock.calls.length]).toEqual([1, 1]);
});

describe("floating panel", () => {
  function renderPanel(autoHeight = false) {
    const result = render(
      <FloatingPanelTemplate id="settings" title="设置" preset="environment" onClose={() => undefined} autoHeight={autoHeight}>
        内容
      </FloatingPanelTemplate>,
    );
    const panel = result.container.ownerDocument.querySelector<HTMLElement>(".floating-panel")!;
    return { panel, titleBar: panel.querySelector<HTMLElement>(".floating-panel-titlebar")! };
  }

  const rectAt = (panel: HTMLElement, x: number, y: number, width: number, height: number) =>
    vi.spyOn(panel, "getBoundingClientRect").mockReturnValue({ x, y, left: x, top: y, width, height, right: x + width, bottom: y + height, toJSON: () => ({}) });

  const drag = (target: HTMLElement, from: [number, number], to: [number, number]) => {
    fireEvent.pointerDown(target, { button: 0, pointerId: 1, clientX: from[0], clientY: from[1] });
    fireEvent.pointerMove(target, { pointerId: 1, clientX: to[0], clientY: to[1] });
    fireEvent.pointerUp(target, { pointerId: 1, clientX: to[0], clientY: to[1] });
  };

  const remembered = () => JSON.parse(localStorage.getItem("panel-state-settings") ?? "null");

  test("opens centred at its default size with the title bar tooltip, which only the page's tooltip layer shows", () => {
    const { panel, titleBar } = renderPanel();
    expect(readCspLayoutRulesForElement(panel)).toContain("left: calc(50vw - 460px); width: 920px; z-index: 110; top: calc(50vh - 350px)");
    expect(titleBar).toHaveAttribute("data-kerno-tooltip", "拖拽标题栏移动；拖边或角调整大小");
    expect(titleBar).not.toHaveAttribute("title");
    expect(screen.getByRole("button", { name: "关闭" })).toHaveAttribute("title", "关闭 (Esc)");
  });

  test("a move is clamped, remembered with the viewport, and a double-click re-centres it", () => {
    const { panel, titleBar } = renderPanel();
    rectAt(panel, 180, 50, 920, 700);
    drag(titleBar, [300, 60], [900, 90]);
    expect(remembered()).toMatchObject({ position: { x: 344, y: 80 }, viewport: { width: 1280, height: 800 }, layoutRev: 4 });
    expect(readCspLayoutRulesForElement(panel)).toContain("left: 344px");
    act(() => void fireEvent.doubleClick(titleBar));
    expect(remembered()).toMatchObject({ position: { x: 180, y: 50 }, size: { width: 920, height: 700 }, userSized: false });
    expect(readCspLayoutRulesForElement(panel)).toContain("calc(50vw - 460px)");
  });

  test.each([
    ["e", false],
    ["se", true],
  ])("on an auto-height panel the %s handle leaves user-sized %s", (handle, userSized) => {
    const { panel } = renderPanel(true);
    expect(panel.querySelector(".floating-panel-titlebar")).toHaveAttribute("data-kerno-tooltip", "拖拽标题栏移动；拖边或角调整大小；双击恢复自动高度");
    rectAt(panel, 180, 100, 920, 400);
    drag(panel.querySelector<HTMLElement>(`[data-handle="${handle}"]`)!, [1100, 500], [1060, 540]);
    expect(remembered()).toMatchObject({ userSized, size: { width: 880 } });
    const css = readCspLayoutRulesForElement(panel) ?? "";
    expect(css.includes("max-height")).toBe(!userSized);
  });
});
