// The LLM readiness for views: the presentation over the shared detection store, the stored-key
// check of the settings page and the revision string that makes dependent gates recompute.
import { useCallback, useEffect, useMemo, useState } from "react";
import { llmHasStoredApiKey } from "../ipc/postprocessApi";
import { useModuleStore } from "../services/shared/createModuleStore";
import { buildLlmEnvPresentation, buildLlmModeToggleTones, resolveLlmEnvEffectiveConfig, type LlmEnvSettingsOverlay } from "../services/llm/llmEnvPresentation";
import { ensureLlmOllamaDetect, llmEnvRuntimeStore, llmRuntimeEpochStore, refreshLlmOllamaDetect } from "../services/llm/llmEnvRuntimeStore";
import { isLocalLoopbackLlmConfig, readLlmRuntimeConfigFromStorage } from "../services/llm/llmRuntimeStorage";

export const useLlmRuntimeEpoch = (): number => useModuleStore(llmRuntimeEpochStore);

export function useLlmEnvStatus(refreshSeq: number, overlay?: LlmEnvSettingsOverlay) {
  const runtime = useModuleStore(llmEnvRuntimeStore);
  const draft = overlay?.configDraft;
  const local = isLocalLoopbackLlmConfig(resolveLlmEnvEffectiveConfig(draft).config);
  const draftKey = draft ? `${draft.providerId}\u0000${draft.baseUrl}\u0000${draft.model}` : "";
  useEffect(() => {
    if (local) ensureLlmOllamaDetect(refreshSeq, draft);
    // The draft is keyed by its fields.
  }, [local, refreshSeq, draftKey]);
  const detect = local ? runtime.ollamaDetect : undefined;
  const busy = local ? runtime.ollamaDetectBusy : false;
  const overlayKey = overlay ? JSON.stringify(overlay) : "";
  const presentation = useMemo(
    () => buildLlmEnvPresentation(detect, busy, overlay),
    [detect, busy, runtime.connectionVerifiedSeq, overlayKey, refreshSeq],
  );
  const modeTones = useMemo(
    () => buildLlmModeToggleTones(runtime.ollamaDetect, runtime.ollamaDetectBusy, overlay),
    [runtime.ollamaDetect, runtime.ollamaDetectBusy, runtime.connectionVerifiedSeq, overlayKey, refreshSeq],
  );
  const refreshDetect = useCallback(() => refreshLlmOllamaDetect(draft), [draftKey]);
  return { presentation, modeTones, detect: runtime.ollamaDetect, detectBusy: runtime.ollamaDetectBusy, refreshDetect };
}

// Whether the stored key id names a key the backend still has; answers after a newer sequence are dropped.
export function useLlmKeychainReady(refreshSeq: number): { keychainReady: boolean; checking: boolean } {
  const [state, setState] = useState({ keychainReady: false, checking: true });
  useEffect(() => {
    let stale = false;
    setState((s) => ({ ...s, checking: true }));
    const config = readLlmRuntimeConfigFromStorage();
    const settle = (ready: boolean) => !stale && setState({ keychainReady: ready, checking: false });
    if (isLocalLoopbackLlmConfig(config)) settle(true);
    else if (!config.apiKeyId) settle(false);
    else llmHasStoredApiKey(config.apiKeyId).then(settle, () => settle(false));
    return () => {
      stale = true;
    };
  }, [refreshSeq]);
  return state;
}

export function useLlmEnvRuntimeRevision(): string {
  const s = useModuleStore(llmEnvRuntimeStore);
  return [s.connectionVerifiedSeq, s.ollamaDetectBusy ? 1 : 0, s.ollamaDetect?.reachable ? 1 : 0, s.ollamaDetect?.message ?? ""].join("|");
}
