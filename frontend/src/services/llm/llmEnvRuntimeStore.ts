// The process-wide state every LLM status view shares: the last detection of the local Ollama
// server, whether one runs, and an epoch that advances whenever the verified connection changes.
import { ollamaDetectStatus, type OllamaDetectResponse } from "../../ipc/postprocessApi";
import { humanizeInvokeError } from "../ui/humanizeInvokeError";
import { waitMinVisibleBusy } from "../../utils/minVisibleBusy";
import { createModuleStore } from "../shared/createModuleStore";
import { ollamaDetectReady, resolveLlmEnvEffectiveConfig, type LlmConfigDraft } from "./llmEnvPresentation";
import { isLocalLoopbackLlmConfig, LLM_CONNECTION_VERIFIED_EVENT, markLlmConnectionVerified, readLlmRuntimeConfigFromStorage } from "./llmRuntimeStorage";

export type LlmEnvRuntimeSnapshot = { ollamaDetect: OllamaDetectResponse | undefined; ollamaDetectBusy: boolean; connectionVerifiedSeq: number };

export const llmEnvRuntimeStore = createModuleStore<LlmEnvRuntimeSnapshot>(() => ({ ollamaDetect: undefined, ollamaDetectBusy: false, connectionVerifiedSeq: 0 }));

let inflight: Promise<OllamaDetectResponse> | null = null;
const ensuredKeys = new Map<string, number>();

export const getLlmEnvRuntimeSnapshot = () => llmEnvRuntimeStore.getState();
export const subscribeLlmEnvRuntime = (listener: () => void) => llmEnvRuntimeStore.subscribe(listener);

if (typeof window !== "undefined") {
  window.addEventListener(LLM_CONNECTION_VERIFIED_EVENT, () => llmEnvRuntimeStore.setState((s) => ({ connectionVerifiedSeq: s.connectionVerifiedSeq + 1 })));
}

async function detectOnce(draft: LlmConfigDraft | undefined): Promise<OllamaDetectResponse> {
  const startedAt = Date.now();
  llmEnvRuntimeStore.setState({ ollamaDetectBusy: true });
  const { config } = resolveLlmEnvEffectiveConfig(draft);
  const model = config.model.trim() || readLlmRuntimeConfigFromStorage().model;
  let reply: OllamaDetectResponse;
  try {
    reply = await ollamaDetectStatus({ model });
  } catch (error) {
    reply = { reachable: false, modelCount: 0, hasQwen257b: false, message: humanizeInvokeError(error) };
  }
  await waitMinVisibleBusy(startedAt);
  llmEnvRuntimeStore.setState({ ollamaDetect: reply, ollamaDetectBusy: false });
  if (reply.reachable && isLocalLoopbackLlmConfig(config) && ollamaDetectReady(reply)) markLlmConnectionVerified(config);
  return reply;
}

// Single flight: callers during a run share its result.
export function refreshLlmOllamaDetect(draft?: LlmConfigDraft): Promise<OllamaDetectResponse> {
  if (inflight) return inflight;
  inflight = detectOnce(draft).finally(() => {
    inflight = null;
  });
  return inflight;
}

// A detection that starts after the one in flight, if any: a save reports on the saved
// configuration and the server as it is now, not on a detection begun before it.
export async function redetectLlmOllama(draft?: LlmConfigDraft): Promise<OllamaDetectResponse> {
  while (inflight) await inflight;
  return refreshLlmOllamaDetect(draft);
}

export function llmOllamaEnsureKey(refreshSeq: number, draft?: LlmConfigDraft): string {
  if (!draft) return `persisted:${refreshSeq}`;
  const { config } = resolveLlmEnvEffectiveConfig(draft);
  return [refreshSeq, config.providerId, config.baseUrl, config.model].join(":");
}

export function ensureLlmOllamaDetect(refreshSeq: number, draft?: LlmConfigDraft): void {
  const key = llmOllamaEnsureKey(refreshSeq, draft);
  if (inflight) return;
  if (ensuredKeys.get(key) === refreshSeq && llmEnvRuntimeStore.getState().ollamaDetect) return;
  ensuredKeys.set(key, refreshSeq);
  void refreshLlmOllamaDetect(draft);
}

export function resetLlmEnvRuntimeForTests(): void {
  inflight = null;
  ensuredKeys.clear();
  llmEnvRuntimeStore.setState({ ollamaDetect: undefined, ollamaDetectBusy: false, connectionVerifiedSeq: 0 });
}

// The refresh sequence of the LLM configuration: the settings page and a profile import advance it
// whenever the stored connection changed, and the chip and the stage-B gate recompute on it.
export const llmRuntimeEpochStore = createModuleStore<number>(() => 0);
export const bumpLlmRuntimeEpoch = () => llmRuntimeEpochStore.setState((n) => n + 1, true);

// The environment refresh's detection: only a loopback configuration has a server to detect.
export async function detectLocalLlmIfConfigured(): Promise<void> {
  if (isLocalLoopbackLlmConfig()) await refreshLlmOllamaDetect();
}
