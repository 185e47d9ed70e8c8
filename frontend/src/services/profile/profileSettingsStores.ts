// The LLM connection, its prompt overrides and the online transcription settings as kept in
// local storage: the reading and writing rules that a settings profile carries over.
import { readStorage, readStorageJson, removeStorage, writeStorage } from "../../utils/safeStorage";

// The LLM part lives with the LLM settings; the profile reads and writes it through these.
export { getLlmProviderDefinition, LLM_PROVIDER_DEFINITIONS, type LlmProviderDefinition } from "../llm/llmProviderCatalog";
export { persistLlmRuntimeConfig, readLlmRuntimeConfigFromStorage, type LlmRuntimeConfig } from "../llm/llmRuntimeStorage";
export {
  buildProfilePromptSection,
  persistLlmPromptOverrides,
  profilePromptSectionToOverrides,
  readLlmPromptOverridesFromStorage,
  type LlmPromptOverrides,
  type ProfilePromptKey,
  type ProfilePromptSection,
} from "../llm/llmPromptStorage";

// A key slot name; a value that looks like a key itself becomes "default".
export function normalizeKeySlotName(raw: string | null | undefined): string | undefined {
  const value = (raw ?? "").trim();
  if (!value) return undefined;
  const looksLikeKey = value.startsWith("sk-") || value.startsWith("Bearer ") || value.length > 48 || !/^[A-Za-z0-9_-]+$/.test(value);
  return looksLikeKey ? "default" : value;
}

export const STT_ONLINE_PROVIDERS = [
  { id: "dashscope-asr", defaultTimeoutMs: 600_000 },
  { id: "iflytek-speed-asr", defaultTimeoutMs: 600_000 },
  { id: "openai", defaultTimeoutMs: 600_000 },
  { id: "assemblyai", defaultTimeoutMs: 600_000 },
  { id: "deepgram", defaultTimeoutMs: 120_000 },
  { id: "custom-proxy", defaultTimeoutMs: 600_000 },
] as const;

export const getSttOnlineProviderDefinition = (id: string) => STT_ONLINE_PROVIDERS.find((p) => p.id === id);

// Ids of removed providers that earlier settings may still hold.
const REMOVED_STT_PROVIDER_IDS = new Set(["aliyun-nls", "tencent-asr", "baidu-speech", "iflytek-speech", "huawei-sis", "volcengine-speech", "aispeech", "google-cloud-stt", "azure-speech"]);

const STT_KEYS = {
  enabled: "kerno.stt.online.enabled",
  providerId: "kerno.stt.online.selectedProviderId",
  endpoint: "kerno.stt.online.endpoint",
  appKey: "kerno.stt.online.appKey",
  apiKeyId: "kerno.stt.online.apiKeyId",
  apiSecretId: "kerno.stt.online.apiSecretId",
  accent: "kerno.stt.online.accent",
  timeoutMs: "kerno.stt.online.timeoutMs",
  verified: "kerno.stt.online.connectionVerifiedFingerprint",
  providerProfiles: "kerno.stt.online.providerProfiles",
} as const;

export type SttOnlineRuntimeConfig = {
  enabled: boolean;
  selectedProviderId: string;
  endpoint?: string;
  appKey?: string;
  apiKeyId?: string;
  apiSecretId?: string;
  accent?: string;
  timeoutMs: number;
};

const STT_TIMEOUT_MS = { min: 3000, max: 600_000 } as const;
const STT_ENDPOINT_REFUSAL = "在线 STT 端点须使用 HTTPS；仅 localhost / 127.0.0.1 / ::1 允许 HTTP。";

const clampTimeout = (ms: number) => Math.min(STT_TIMEOUT_MS.max, Math.max(STT_TIMEOUT_MS.min, Math.round(ms)));
const defaultTimeoutMsForProvider = (id: string) => clampTimeout(getSttOnlineProviderDefinition(id)?.defaultTimeoutMs ?? 30_000);

function isPrivateIpv4(host: string): boolean {
  const parts = host.split(".").map(Number);
  if (parts.length !== 4 || parts.some((p) => !Number.isInteger(p))) return false;
  return parts[0] === 10 || (parts[0] === 192 && parts[1] === 168) || (parts[0] === 172 && parts[1] >= 16 && parts[1] <= 31);
}

// https to a public host, or http to this machine's loopback names.
export function isAllowedSttEndpoint(raw: string): boolean {
  let url: URL;
  try {
    url = new URL(raw);
  } catch {
    return false;
  }
  const host = url.hostname.toLowerCase();
  if (host === "169.254.169.254" || host === "metadata.google.internal" || host === "0.0.0.0" || isPrivateIpv4(host)) return false;
  if (url.protocol === "https:") return true;
  return url.protocol === "http:" && ["localhost", "127.0.0.1", "[::1]"].includes(host);
}

function normalizeSttProviderId(raw: string | null | undefined): string {
  const id = (raw ?? "").trim();
  if (REMOVED_STT_PROVIDER_IDS.has(id)) return "dashscope-asr";
  return getSttOnlineProviderDefinition(id) ? id : "openai";
}

function normalizeSttConfig(input: SttOnlineRuntimeConfig): SttOnlineRuntimeConfig {
  const selectedProviderId = normalizeSttProviderId(input.selectedProviderId);
  const endpoint = (input.endpoint ?? "").trim();
  const appKey = (input.appKey ?? "").trim().slice(0, 512);
  const apiKeyId = normalizeKeySlotName(input.apiKeyId);
  const iflytek = selectedProviderId === "iflytek-speed-asr";
  const apiSecretId = iflytek ? normalizeKeySlotName(input.apiSecretId) : undefined;
  return {
    enabled: Boolean(input.enabled),
    selectedProviderId,
    ...(selectedProviderId === "custom-proxy" && endpoint && isAllowedSttEndpoint(endpoint) ? { endpoint } : {}),
    ...(appKey ? { appKey } : {}),
    ...(apiKeyId ? { apiKeyId } : {}),
    ...(apiSecretId ? { apiSecretId } : {}),
    ...(iflytek ? { accent: (input.accent ?? "").trim() || "mandarin" } : {}),
    timeoutMs: Number.isFinite(input.timeoutMs) ? clampTimeout(input.timeoutMs) : defaultTimeoutMsForProvider(selectedProviderId),
  };
}

export function readExternalSttOnlineRuntimeConfigFromStorage(): SttOnlineRuntimeConfig {
  const enabled = readStorage(STT_KEYS.enabled);
  const timeout = readStorage(STT_KEYS.timeoutMs);
  return normalizeSttConfig({
    enabled: enabled === "1" || enabled === "true",
    selectedProviderId: readStorage(STT_KEYS.providerId) ?? "openai",
    endpoint: readStorage(STT_KEYS.endpoint) ?? undefined,
    appKey: readStorage(STT_KEYS.appKey) ?? undefined,
    apiKeyId: readStorage(STT_KEYS.apiKeyId) ?? undefined,
    apiSecretId: readStorage(STT_KEYS.apiSecretId) ?? undefined,
    accent: readStorage(STT_KEYS.accent) ?? undefined,
    timeoutMs: timeout === null || timeout.trim() === "" ? Number.NaN : Number(timeout),
  });
}

const sttFingerprint = (c: SttOnlineRuntimeConfig) => JSON.stringify([c.selectedProviderId, c.endpoint ?? "", c.appKey ?? "", c.apiKeyId ?? "", c.apiSecretId ?? ""]);

function writeOptional(key: string, value: string | undefined): void {
  if (value) writeStorage(key, value);
  else removeStorage(key);
}

export function persistExternalSttOnlineRuntimeConfig(settings: SttOnlineRuntimeConfig): SttOnlineRuntimeConfig {
  const endpoint = (settings.endpoint ?? "").trim();
  if (endpoint && !isAllowedSttEndpoint(endpoint)) throw new Error(STT_ENDPOINT_REFUSAL);
  const before = readExternalSttOnlineRuntimeConfigFromStorage();
  const next = normalizeSttConfig({
    ...settings,
    apiKeyId: settings.apiKeyId ?? before.apiKeyId,
    apiSecretId: settings.apiSecretId ?? before.apiSecretId,
  });
  writeStorage(STT_KEYS.enabled, next.enabled ? "1" : "0");
  writeStorage(STT_KEYS.providerId, next.selectedProviderId);
  writeOptional(STT_KEYS.endpoint, next.endpoint);
  writeOptional(STT_KEYS.appKey, next.appKey);
  if (next.apiKeyId) writeStorage(STT_KEYS.apiKeyId, next.apiKeyId);
  if (next.apiSecretId) writeStorage(STT_KEYS.apiSecretId, next.apiSecretId);
  writeOptional(STT_KEYS.accent, next.accent);
  writeStorage(STT_KEYS.timeoutMs, String(next.timeoutMs));
  const stored = readStorageJson(STT_KEYS.providerProfiles);
  const earlier = stored && typeof stored === "object" && !Array.isArray(stored) ? stored : {};
  const profiles = { ...earlier, [next.selectedProviderId]: next };
  writeStorage(STT_KEYS.providerProfiles, JSON.stringify(profiles));
  if (sttFingerprint(before) !== sttFingerprint(next)) removeStorage(STT_KEYS.verified);
  else window.dispatchEvent(new Event("kerno:stt-online-runtime-changed"));
  return next;
}

