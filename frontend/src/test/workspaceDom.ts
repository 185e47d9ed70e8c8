import { vi, type Mock } from "vitest";
import { lastGoodAsrHealthResult } from "../services/asr/asrHealthResult";
import { resetEnvironmentCapabilityForTests } from "../services/asr/environmentCapability";
import { dismissToast } from "../services/ui/toast";
import { SERVE_URL } from "./invokeRoutes";
import { stubVisualViewport } from "./viewport";

// The page as the served workspace sees it: its URL, the main window's viewport, empty storage.
export function prepareWorkspaceDom(): void {
  jsdom.reconfigure({ url: SERVE_URL });
  stubVisualViewport();
  localStorage.clear();
}

// The workspace with the engine views mounted: the page, a silent size observer, and no engine
// state left from an earlier test.
export function prepareEngineWorkspaceDom(): void {
  prepareWorkspaceDom();
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      disconnect() {}
    },
  );
  resetEnvironmentCapabilityForTests();
  lastGoodAsrHealthResult.setState(null, true);
}

export function cleanupWorkspaceDom(invokeMock: Mock): void {
  invokeMock.mockReset();
  vi.unstubAllGlobals();
  dismissToast();
}
