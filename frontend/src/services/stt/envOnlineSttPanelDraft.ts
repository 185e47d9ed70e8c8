// The fields of the online settings page and the settings record they stand for.
import {
  clampSttOnlineTimeoutSec,
  DEFAULT_XUNFEI_SPEED_ASR_ACCENT,
  normalizeExternalSttOnlineRuntimeConfig,
  readExternalSttOnlineRuntimeConfigFromStorage,
  type ExternalSttOnlineRuntimeConfig,
} from "./sttOnlineProviderContract";

export type EnvOnlineSttFormFields = {
  olProviderId: string;
  olEndpoint: string;
  olTimeoutSec: number;
  olAppKey: string;
  olApiKey: string;
  olApiSecret: string;
  olAccent: string;
  savedApiKeyId: string | undefined;
  savedApiSecretId: string | undefined;
};

// The fields of a settings record; typed secrets start empty.
export function formFieldsFromRecord(c: ExternalSttOnlineRuntimeConfig): EnvOnlineSttFormFields {
  return {
    olProviderId: c.selectedProviderId,
    olEndpoint: c.endpoint ?? "",
    olTimeoutSec: clampSttOnlineTimeoutSec(Math.round(c.timeoutMs / 1000)),
    olAppKey: c.appKey ?? "",
    olApiKey: "",
    olApiSecret: "",
    olAccent: c.accent ?? DEFAULT_XUNFEI_SPEED_ASR_ACCENT,
    savedApiKeyId: c.apiKeyId,
    savedApiSecretId: c.apiSecretId,
  };
}

export function readInitialOnlineSttFormFields(): EnvOnlineSttFormFields {
  return formFieldsFromRecord(readExternalSttOnlineRuntimeConfigFromStorage());
}

const nonEmpty = (value: string) => {
  const trimmed = value.trim();
  return trimmed === "" ? undefined : trimmed;
};

// Enabled, without key ids: the actions add those. A gateway URL is kept as typed so that
// saving or probing a refused one says why.
export function buildOnlineSttDraftRuntimeConfig(f: EnvOnlineSttFormFields): ExternalSttOnlineRuntimeConfig {
  const endpoint = f.olProviderId === "custom-proxy" ? nonEmpty(f.olEndpoint) : undefined;
  const record = normalizeExternalSttOnlineRuntimeConfig({
    enabled: true,
    selectedProviderId: f.olProviderId,
    appKey: nonEmpty(f.olAppKey),
    accent: nonEmpty(f.olAccent),
    timeoutMs: f.olTimeoutSec * 1000,
  });
  return endpoint ? { ...record, endpoint } : record;
}
