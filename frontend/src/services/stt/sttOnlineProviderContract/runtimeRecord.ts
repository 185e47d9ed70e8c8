// The online settings record and its normalisation (provider, endpoint, ids, accent, time-out).
import { FALLBACK_STT_ONLINE_PROVIDER_ID, getSttOnlineProviderDefinition, REMOVED_STT_ONLINE_PROVIDER_IDS } from "./catalogue";
import { isAllowedSttOnlineEndpoint } from "./endpoint";
import { normalizeSttApiKeyId } from "./sttApiKeyIds";

export type ExternalSttOnlineRuntimeConfig = {
  enabled: boolean;
  selectedProviderId: string;
  endpoint?: string;
  appKey?: string;
  apiKeyId?: string;
  apiSecretId?: string;
  accent?: string;
  timeoutMs: number;
};

export type ExternalSttOnlineRuntimeConfigInput = Partial<Omit<ExternalSttOnlineRuntimeConfig, "enabled" | "timeoutMs">> & {
  enabled?: unknown;
  timeoutMs?: number;
};

export const DEFAULT_TIMEOUT_MS = 30_000;
export const STT_ONLINE_TIMEOUT_SEC_MIN = 30;
export const STT_ONLINE_TIMEOUT_SEC_MAX = 600;
export const STT_ONLINE_PROBE_TIMEOUT_MS_MAX = 120_000;
const TIMEOUT_MS_MIN = 3000;
const TIMEOUT_MS_MAX = 600_000;
const APP_KEY_MAX_CHARS = 512;

export const XUNFEI_SPEED_ASR_ACCENT_PRESETS = [{ value: "mandarin", label: "普通话" }] as const;
export const DEFAULT_XUNFEI_SPEED_ASR_ACCENT = "mandarin";

export function normalizeXunfeiSpeedAsrAccent(raw: string | null | undefined): string {
  const value = (raw ?? "").trim();
  return XUNFEI_SPEED_ASR_ACCENT_PRESETS.some((p) => p.value === value) ? value : DEFAULT_XUNFEI_SPEED_ASR_ACCENT;
}

export const clampSttOnlineTimeoutMs = (ms: number) => Math.min(TIMEOUT_MS_MAX, Math.max(TIMEOUT_MS_MIN, Math.round(ms)));

export function defaultTimeoutMsForProvider(id: string): number {
  const def = getSttOnlineProviderDefinition(id);
  return def ? clampSttOnlineTimeoutMs(def.defaultTimeoutMs) : DEFAULT_TIMEOUT_MS;
}

export function clampSttOnlineTimeoutSec(x: number): number {
  if (!Number.isFinite(x)) return STT_ONLINE_TIMEOUT_SEC_MIN;
  return Math.min(STT_ONLINE_TIMEOUT_SEC_MAX, Math.max(STT_ONLINE_TIMEOUT_SEC_MIN, Math.round(x)));
}

export const isRemovedSttOnlineProviderId = (id: string) => REMOVED_STT_ONLINE_PROVIDER_IDS.has(id.trim());

export function normalizeSttOnlineProviderId(raw: string | null | undefined): string {
  const id = (raw ?? "").trim();
  if (REMOVED_STT_ONLINE_PROVIDER_IDS.has(id)) return "dashscope-asr";
  return getSttOnlineProviderDefinition(id) ? id : FALLBACK_STT_ONLINE_PROVIDER_ID;
}

const nonEmpty = (raw: string | null | undefined) => {
  const value = (raw ?? "").trim();
  return value === "" ? undefined : value;
};

export function normalizeExternalSttOnlineRuntimeConfig(input?: ExternalSttOnlineRuntimeConfigInput | null): ExternalSttOnlineRuntimeConfig {
  const selectedProviderId = normalizeSttOnlineProviderId(input?.selectedProviderId);
  const iflytek = selectedProviderId === "iflytek-speed-asr";
  const endpoint = nonEmpty(input?.endpoint);
  const appKey = nonEmpty(input?.appKey)?.slice(0, APP_KEY_MAX_CHARS);
  const apiKeyId = normalizeSttApiKeyId(input?.apiKeyId);
  const apiSecretId = iflytek ? normalizeSttApiKeyId(input?.apiSecretId) : undefined;
  const timeout = input?.timeoutMs;
  return {
    enabled: Boolean(input?.enabled),
    selectedProviderId,
    ...(selectedProviderId === "custom-proxy" && endpoint && isAllowedSttOnlineEndpoint(endpoint) ? { endpoint } : {}),
    ...(appKey ? { appKey } : {}),
    ...(apiKeyId ? { apiKeyId } : {}),
    ...(apiSecretId ? { apiSecretId } : {}),
    ...(iflytek ? { accent: normalizeXunfeiSpeedAsrAccent(input?.accent) } : {}),
    timeoutMs: typeof timeout === "number" && Number.isFinite(timeout) ? clampSttOnlineTimeoutMs(timeout) : defaultTimeoutMsForProvider(selectedProviderId),
  };
}

// The settings as they take part in a fingerprint or a readiness check: always enabled.
export const asEnabledRecord = (c: ExternalSttOnlineRuntimeConfigInput) => normalizeExternalSttOnlineRuntimeConfig({ ...c, enabled: true });
