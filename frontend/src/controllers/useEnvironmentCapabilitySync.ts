// Drives the engine environment refreshes: once at start-up (after the first frame), after a project
// opens and when the window regains focus; the workspace's refresh operations are registered on
// every render.
import { useEffect, useRef } from "react";
import { isShellRuntime } from "../ipc/runtime";
import { afterNextPaint } from "../utils/afterNextPaint";
import { registerEnvironmentCapabilityDeps, runEnvironmentCapabilityRefresh, type EnvironmentCapabilityDeps } from "../services/asr/environmentCapability";

export const PROJECT_OPEN_REFRESH_DEBOUNCE_MS = 300;

const ignore = () => undefined;

export function useEnvironmentCapabilitySync(projectId: string | null, deps: EnvironmentCapabilityDeps): void {
  const latest = useRef(deps);
  latest.current = deps;
  const lastProject = useRef(projectId);

  // A stable forwarder: the coordinator always reaches the current render's operations.
  const forwarder = useRef<EnvironmentCapabilityDeps>({
    refreshAsrHealth: (touchUi) => latest.current.refreshAsrHealth(touchUi),
    refreshAsrModelCacheInfo: () => latest.current.refreshAsrModelCacheInfo(),
    refreshSetupDiagnose: (options) => latest.current.refreshSetupDiagnose?.(options) ?? Promise.resolve(),
    bumpLlmRuntime: () => latest.current.bumpLlmRuntime?.(),
    bumpSttOnlineRuntime: () => latest.current.bumpSttOnlineRuntime?.(),
    detectLocalLlm: () => latest.current.detectLocalLlm?.() ?? Promise.resolve(),
    lastHealthResult: () => latest.current.lastHealthResult(),
    cacheOverlay: () => latest.current.cacheOverlay(),
    presentationOverlay: () => latest.current.presentationOverlay(),
    shouldDefer: () => latest.current.shouldDefer(),
  });

  useEffect(() => {
    if (!isShellRuntime()) return;
    registerEnvironmentCapabilityDeps(forwarder.current);
    // The start-up refresh bumps the workspace's runtime epochs, which renders the whole workspace
    // again: after its first frame, so that the window shows the workspace without waiting for it.
    const cancelStartUp = afterNextPaint(() => void runEnvironmentCapabilityRefresh("app-init", null, { touchUi: true }).catch(ignore));
    const onFocus = () => void runEnvironmentCapabilityRefresh("app-focus", null, { touchUi: false }).catch(ignore);
    const onVisibility = () => {
      if (document.visibilityState === "visible") onFocus();
    };
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      cancelStartUp();
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisibility);
      registerEnvironmentCapabilityDeps(null);
    };
  }, []);

  useEffect(() => {
    const previous = lastProject.current;
    lastProject.current = projectId;
    if (!isShellRuntime() || !projectId || projectId === previous) return;
    const timer = setTimeout(() => void runEnvironmentCapabilityRefresh("project-open").catch(ignore), PROJECT_OPEN_REFRESH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [projectId]);
}
