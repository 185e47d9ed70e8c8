import { vi, type Mock } from "vitest";
import { dismissToast } from "../services/ui/toast";
import { SERVE_URL } from "./invokeRoutes";
import { stubVisualViewport } from "./viewport";

// The page as the served workspace sees it: its URL, the main window's viewport, empty storage.
export function prepareWorkspaceDom(): void {
  jsdom.reconfigure({ url: SERVE_URL });
  stubVisualViewport();
  localStorage.clear();
}

export function cleanupWorkspaceDom(invokeMock: Mock): void {
  invokeMock.mockReset();
  vi.unstubAllGlobals();
  dismissToast();
}
