import { vi } from "vitest";

// jsdom has no layout: give the page a visual viewport of the main window's size.
export function stubVisualViewport(width = 1280, height = 800): void {
  vi.stubGlobal("visualViewport", {
    width,
    height,
    offsetLeft: 0,
    offsetTop: 0,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  });
}
