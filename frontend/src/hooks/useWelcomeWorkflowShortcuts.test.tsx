import { fireEvent, render, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { ACTIVITY_INBOX_TOGGLE_EVENT } from "../services/ui/activityInboxEvents";
import { isEditableShortcutTarget, useWelcomeWorkflowShortcuts } from "./useWelcomeWorkflowShortcuts";

const toggled = vi.fn();
window.addEventListener(ACTIVITY_INBOX_TOGGLE_EVENT, toggled);
afterEach(() => toggled.mockClear());

describe("workflow shortcuts outside the editor", () => {
  test.each([
    ["Ctrl+, opens the settings", { key: ",", ctrlKey: true }, "settings"],
    ["Ctrl+Shift+N toggles the inbox", { key: "N", ctrlKey: true, shiftKey: true }, "inbox"],
    ["a plain comma does nothing", { key: "," }, "none"],
    ["Ctrl+Shift+, is no binding", { key: ",", ctrlKey: true, shiftKey: true }, "none"],
    ["an input-method composition is ignored", { key: ",", ctrlKey: true, isComposing: true }, "none"],
  ])("%s", (_case, init, expected) => {
    const openSettings = vi.fn();
    renderHook(() => useWelcomeWorkflowShortcuts(true, openSettings));
    const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
    window.dispatchEvent(event);
    expect([openSettings.mock.calls.length, toggled.mock.calls.length]).toEqual([expected === "settings" ? 1 : 0, expected === "inbox" ? 1 : 0]);
    expect(event.defaultPrevented).toBe(expected !== "none");
  });

  test("works while typing in a text field, and not at all when disabled or already handled", () => {
    const openSettings = vi.fn();
    const { rerender } = renderHook(({ on }) => useWelcomeWorkflowShortcuts(on, openSettings), { initialProps: { on: true } });
    const { getByRole } = render(<input type="text" aria-label="名称" />);
    fireEvent.keyDown(getByRole("textbox"), { key: ",", ctrlKey: true });
    expect(openSettings).toHaveBeenCalledOnce();
    const handled = new KeyboardEvent("keydown", { key: ",", ctrlKey: true, cancelable: true });
    handled.preventDefault();
    window.dispatchEvent(handled);
    rerender({ on: false });
    fireEvent.keyDown(window, { key: ",", ctrlKey: true });
    expect(openSettings).toHaveBeenCalledOnce();
  });

  test.each([
    ["<textarea></textarea>", true],
    ['<input type="search">', true],
    ['<input type="checkbox">', false],
    ["<button>b</button>", false],
    ['<div contenteditable="true">x</div>', true],
  ])("%s is editable: %s", (html, editable) => {
    const host = document.createElement("div");
    host.innerHTML = html;
    const el = host.firstElementChild as HTMLElement;
    if (el.hasAttribute("contenteditable")) Object.defineProperty(el, "isContentEditable", { value: true });
    expect(isEditableShortcutTarget(el)).toBe(editable);
  });
});
