// The status input as the stored settings and the session secrets give it.
import { hasSttOnlineApiKeyReference } from "./sttOnlineProviderContract/apiKeyStorage";
import { isSttConnectionVerified } from "./sttOnlineProviderContract/connectionVerified";
import { readExternalSttOnlineRuntimeConfigFromStorage } from "./sttOnlineProviderContract/runtimeConfig";
import { asEnabledRecord } from "./sttOnlineProviderContract/runtimeRecord";
import type { BuildOnlineSttEnvPresentationInput } from "./onlineSttEnvStatus";

export function buildOnlineSttEnvPresentationInputFromStorage(overrides: Partial<BuildOnlineSttEnvPresentationInput> = {}): BuildOnlineSttEnvPresentationInput {
  const stored = readExternalSttOnlineRuntimeConfigFromStorage();
  const c = asEnabledRecord(stored);
  return {
    enabled: stored.enabled,
    providerId: c.selectedProviderId,
    endpoint: c.endpoint,
    appKey: c.appKey,
    hasApiKeyReference: hasSttOnlineApiKeyReference(),
    hasTypedApiKey: false,
    keychainReady: undefined,
    connectionVerified: isSttConnectionVerified(c),
    lastProbeAvailable: undefined,
    ...overrides,
  };
}
