// Decides when the front end re-reads the engine environment and keeps the latest result as a
// numbered snapshot whose block reason a local transcription must respect.
import { createModuleStore } from "../shared/createModuleStore";
import { parseAsrRootCapabilities, isRecord } from "./asrHealth";
import { buildAsrEnvPresentation, type AsrEnvPresentation, type BuildAsrEnvPresentationInput } from "./asrEnvPresentation";
import type { AsrHealthResult } from "./asrHealthResult";
import { parseLocalAsrCatalogItems, readStoredLocalAsrHubModelId, readStoredLocalAsrRecognitionLanguage } from "./localAsrModelCatalog";

export type EnvironmentRefreshReason = "app-init" | "app-focus" | "project-open" | "transcribe-preflight" | "manual";

export type EnvironmentCapabilitySnapshot = {
  generation: number;
  blockReason: string | null;
  presentation: AsrEnvPresentation;
  refreshedAtMs: number;
};

export type EnvironmentCacheOverlay = { desktopModelsRoot: string | null; modelCacheBytes: number | null };

export type EnvironmentPresentationOverlay = Pick<
  BuildAsrEnvPresentationInput,
  | "selectedHubModelId"
  | "recognitionLanguage"
  | "catalogStatus"
  | "asyncTranscribeCapable"
  | "prepareBusy"
  | "prepareCancelling"
  | "prepareProgress"
  | "runtimeInstallRunning"
  | "supervisor"
  | "packaged"
  | "shippedModelSetup"
>;

export type EnvironmentCapabilityDeps = {
  refreshAsrHealth: (touchUi: boolean) => Promise<void>;
  refreshAsrModelCacheInfo: () => Promise<void>;
  refreshSetupDiagnose?: (options: { resetSteps: boolean; touchUi: boolean }) => Promise<void>;
  bumpLlmRuntime?: () => void;
  bumpSttOnlineRuntime?: () => void;
  detectLocalLlm?: () => Promise<void>;
  lastHealthResult: () => AsrHealthResult | null;
  cacheOverlay: () => EnvironmentCacheOverlay;
  presentationOverlay: () => EnvironmentPresentationOverlay;
  shouldDefer: () => boolean;
};

type CoordinatorState = {
  snapshot: EnvironmentCapabilitySnapshot | null;
  registeredDeps: EnvironmentCapabilityDeps | null;
  inflight: Promise<EnvironmentCapabilitySnapshot | null> | null;
  generation: number;
  lastFocusRefreshAt: number;
};

export const FOCUS_REFRESH_MIN_GAP_MS = 5_000;
export const PREFLIGHT_MAX_AGE_MS = 10_000;

const initialState = (): CoordinatorState => ({ snapshot: null, registeredDeps: null, inflight: null, generation: 0, lastFocusRefreshAt: 0 });
export const environmentCapabilityStore = createModuleStore<CoordinatorState>(initialState);

const patch = (next: Partial<CoordinatorState>) => environmentCapabilityStore.setState(next);
const state = () => environmentCapabilityStore.getState();

export function registerEnvironmentCapabilityDeps(deps: EnvironmentCapabilityDeps | null): void {
  patch({ registeredDeps: deps });
}

export function resetEnvironmentCapabilityForTests(): void {
  environmentCapabilityStore.setState(initialState(), true);
}

export function buildEnvironmentCapabilityPresentation(
  result: AsrHealthResult | null,
  cache: EnvironmentCacheOverlay,
  overlay: EnvironmentPresentationOverlay,
): AsrEnvPresentation {
  const health = result ?? { health: "error" as const, detail: "", caps: null, healthJson: null, rootJson: null };
  const healthCatalog = isRecord(health.healthJson) ? parseLocalAsrCatalogItems(health.healthJson.local_asr_model_catalog) : null;
  const rootAsync = health.rootJson !== null && health.rootJson !== undefined ? parseAsrRootCapabilities(health.rootJson).transcribeAsync : undefined;
  return buildAsrEnvPresentation({
    health: health.health,
    healthDetail: health.detail,
    caps: health.caps,
    catalogStatus: healthCatalog,
    asyncTranscribeCapable: rootAsync,
    ...Object.fromEntries(Object.entries(overlay).filter(([, value]) => value !== undefined)),
    selectedHubModelId: overlay.selectedHubModelId ?? readStoredLocalAsrHubModelId(),
    recognitionLanguage: overlay.recognitionLanguage ?? readStoredLocalAsrRecognitionLanguage(),
    desktopModelsRoot: cache.desktopModelsRoot,
    modelCacheBytes: cache.modelCacheBytes,
    sidecarModelsRoot: health.caps?.kerno_models_root ?? null,
  });
}

async function refreshWith(reason: EnvironmentRefreshReason, deps: EnvironmentCapabilityDeps, touchUi: boolean | undefined) {
  if (reason === "project-open" || reason === "app-init") {
    deps.bumpLlmRuntime?.();
    deps.bumpSttOnlineRuntime?.();
  }
  await deps.detectLocalLlm?.().catch(() => undefined);
  await deps.refreshAsrHealth(touchUi ?? reason === "app-init");
  await deps.refreshAsrModelCacheInfo().catch(() => undefined);
  const setupTouchUi = reason !== "transcribe-preflight" && reason !== "app-focus";
  await deps.refreshSetupDiagnose?.({ resetSteps: false, touchUi: setupTouchUi }).catch(() => undefined);
  const presentation = buildEnvironmentCapabilityPresentation(deps.lastHealthResult(), deps.cacheOverlay(), deps.presentationOverlay());
  const snapshot: EnvironmentCapabilitySnapshot = {
    generation: state().generation + 1,
    blockReason: presentation.blockReason,
    presentation,
    refreshedAtMs: Date.now(),
  };
  patch({ snapshot, generation: snapshot.generation });
  return snapshot;
}

export function runEnvironmentCapabilityRefresh(
  reason: EnvironmentRefreshReason,
  deps: EnvironmentCapabilityDeps | null = null,
  options: { touchUi?: boolean; force?: boolean } = {},
): Promise<EnvironmentCapabilitySnapshot | null> {
  const current = state();
  if (reason === "app-focus" && !options.force) {
    const now = Date.now();
    if (now - current.lastFocusRefreshAt < FOCUS_REFRESH_MIN_GAP_MS) return Promise.resolve(current.snapshot);
    patch({ lastFocusRefreshAt: now });
  }
  if (current.inflight) return current.inflight;
  const used = current.registeredDeps ?? deps;
  if (!used || used.shouldDefer()) return Promise.resolve(current.snapshot);
  const inflight = refreshWith(reason, used, options.touchUi).finally(() => patch({ inflight: null }));
  patch({ inflight });
  return inflight;
}

export function awaitEnvironmentCapabilityRefresh(maxAgeMs = PREFLIGHT_MAX_AGE_MS): Promise<EnvironmentCapabilitySnapshot | null> {
  const current = state();
  if (current.inflight) return current.inflight;
  if (current.snapshot && Date.now() - current.snapshot.refreshedAtMs <= maxAgeMs) return Promise.resolve(current.snapshot);
  if (!current.registeredDeps) return Promise.resolve(current.snapshot);
  return runEnvironmentCapabilityRefresh("transcribe-preflight", null, { touchUi: false });
}

// A choice the snapshot was built from (model, language) changed: the next transcription reads
// the environment again instead of trusting the snapshot's age.
export function markEnvironmentCapabilityStale(): void {
  const snapshot = state().snapshot;
  if (snapshot) patch({ snapshot: { ...snapshot, refreshedAtMs: 0 } });
}

export function getEnvironmentCapabilityBlockReason(): string | null {
  return state().snapshot?.blockReason ?? null;
}
