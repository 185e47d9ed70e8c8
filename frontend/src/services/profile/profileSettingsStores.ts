// The LLM connection, its prompt overrides and the online transcription settings as kept in
// local storage: the reading and writing rules that a settings profile carries over.
import { readStorage, readStorageJson, removeStorage, writeStorage } from "../../utils/safeStorage";

export type LlmProviderDefinition = { id: string; defaultBaseUrl: string; defaultModel: string; cloud: boolean };

export const LLM_PROVIDER_DEFINITIONS: readonly LlmProviderDefinition[] = [
  { id: "ollama", defaultBaseUrl: "http://127.0.0.1:11434/v1", defaultModel: "qwen2.5:7b", cloud: false },
  { id: "deepseek", defaultBaseUrl: "https://api.deepseek.com/v1", defaultModel: "deepseek-chat", cloud: true },
  { id: "kimi", defaultBaseUrl: "https://api.moonshot.cn/v1", defaultModel: "moonshot-v1-8k", cloud: true },
  { id: "qwen", defaultBaseUrl: "https://dashscope.aliyuncs.com/compatible-mode/v1", defaultModel: "qwen-plus", cloud: true },
  { id: "siliconflow", defaultBaseUrl: "https://api.siliconflow.cn/v1", defaultModel: "Qwen/Qwen3-8B", cloud: true },
  { id: "doubao", defaultBaseUrl: "https://ark.cn-beijing.volces.com/api/v3", defaultModel: "ep-your-endpoint-id", cloud: true },
  { id: "openai", defaultBaseUrl: "https://api.openai.com/v1", defaultModel: "gpt-4o-mini", cloud: true },
  { id: "openrouter", defaultBaseUrl: "https://openrouter.ai/api/v1", defaultModel: "~openai/gpt-latest", cloud: true },
];

export const getLlmProviderDefinition = (id: string) => LLM_PROVIDER_DEFINITIONS.find((p) => p.id === id);

const LLM_KEYS = {
  providerId: "kerno.llm.providerId",
  baseUrl: "kerno.llm.baseUrl",
  model: "kerno.llm.model",
  apiKeyId: "kerno.llm.apiKeyId",
  verified: "kerno.llm.connectionVerifiedFingerprint",
} as const;
const LLM_LEGACY_KEYS = { providerId: "kerno.postprocess.providerId", baseUrl: "kerno.postprocess.baseUrl", model: "kerno.postprocess.model" } as const;

export type LlmRuntimeConfig = { providerId: string; baseUrl: string; model: string; apiKeyId?: string };

// A key slot name; a value that looks like a key itself becomes "default".
export function normalizeKeySlotName(raw: string | null | undefined): string | undefined {
  const value = (raw ?? "").trim();
  if (!value) return undefined;
  const looksLikeKey = value.startsWith("sk-") || value.startsWith("Bearer ") || value.length > 48 || !/^[A-Za-z0-9_-]+$/.test(value);
  return looksLikeKey ? "default" : value;
}

function moveLegacyLlmKeys(): void {
  for (const name of Object.keys(LLM_LEGACY_KEYS) as (keyof typeof LLM_LEGACY_KEYS)[]) {
    const legacy = readStorage(LLM_LEGACY_KEYS[name]);
    if (legacy === null) continue;
    if (readStorage(LLM_KEYS[name]) === null) writeStorage(LLM_KEYS[name], legacy);
    removeStorage(LLM_LEGACY_KEYS[name]);
  }
}

export function readLlmRuntimeConfigFromStorage(): LlmRuntimeConfig {
  moveLegacyLlmKeys();
  const provider = getLlmProviderDefinition((readStorage(LLM_KEYS.providerId) ?? "").trim()) ?? getLlmProviderDefinition("deepseek")!;
  const storedSlot = readStorage(LLM_KEYS.apiKeyId);
  const apiKeyId = normalizeKeySlotName(storedSlot);
  if (apiKeyId !== undefined && apiKeyId !== storedSlot) writeStorage(LLM_KEYS.apiKeyId, apiKeyId);
  return {
    providerId: provider.id,
    baseUrl: (readStorage(LLM_KEYS.baseUrl) ?? "").trim() || provider.defaultBaseUrl,
    model: (readStorage(LLM_KEYS.model) ?? "").trim() || provider.defaultModel,
    ...(apiKeyId ? { apiKeyId } : {}),
  };
}

const llmFingerprint = (c: LlmRuntimeConfig) => JSON.stringify([c.providerId, c.baseUrl, c.model, c.apiKeyId ?? ""]);

export function persistLlmRuntimeConfig(settings: LlmRuntimeConfig): LlmRuntimeConfig {
  const provider = getLlmProviderDefinition(settings.providerId);
  if (!provider) throw new Error("未知的 LLM 厂商预设。");
  const baseUrl = settings.baseUrl.trim() || provider.defaultBaseUrl;
  if (!["https://", "http://127.0.0.1", "http://localhost"].some((prefix) => baseUrl.startsWith(prefix))) {
    throw new Error("API 基址须为 https://，或本机 http://127.0.0.1 / localhost（开发）。");
  }
  const model = settings.model.trim() || provider.defaultModel;
  if (!model) throw new Error("请填写模型 ID。");
  const before = readLlmRuntimeConfigFromStorage();
  writeStorage(LLM_KEYS.providerId, provider.id);
  writeStorage(LLM_KEYS.baseUrl, baseUrl);
  writeStorage(LLM_KEYS.model, model);
  const slot = normalizeKeySlotName(settings.apiKeyId);
  if (slot) writeStorage(LLM_KEYS.apiKeyId, slot);
  const after = readLlmRuntimeConfigFromStorage();
  if (provider.cloud) {
    writeStorage("kerno.llm.lastCloudProviderId", after.providerId);
    writeStorage("kerno.llm.lastCloudBaseUrl", after.baseUrl);
    writeStorage("kerno.llm.lastCloudModel", after.model);
    if (after.apiKeyId) writeStorage("kerno.llm.lastCloudApiKeyId", after.apiKeyId);
  }
  if (llmFingerprint(before) !== llmFingerprint(after)) {
    removeStorage(LLM_KEYS.verified);
    window.dispatchEvent(new Event("kerno:llm-connection-verified"));
  }
  return after;
}

export type LlmPromptOverrides = {
  stageBSystem?: string;
  stageBInstructions?: string;
  autoPunctuateSystem?: string;
  autoPunctuateInstructions?: string;
  exportPolishSystem?: string;
  exportPolishInstructions?: string;
};

// The overrides' names with their storage keys and their profile keys.
const PROMPT_FIELDS = [
  ["stageBSystem", "kerno.llm.prompt.stageBSystem", "stage_b_system"],
  ["stageBInstructions", "kerno.llm.prompt.stageBInstructions", "stage_b_instructions"],
  ["autoPunctuateSystem", "kerno.llm.prompt.autoPunctuateSystem", "auto_punctuate_system"],
  ["autoPunctuateInstructions", "kerno.llm.prompt.autoPunctuateInstructions", "auto_punctuate_instructions"],
  ["exportPolishSystem", "kerno.llm.prompt.exportPolishSystem", "export_polish_system"],
  ["exportPolishInstructions", "kerno.llm.prompt.exportPolishInstructions", "export_polish_instructions"],
] as const;

export type ProfilePromptKey = (typeof PROMPT_FIELDS)[number][2];
export type ProfilePromptSection = Partial<Record<ProfilePromptKey, string>>;

const EXPORT_POLISH_PLACEHOLDERS = ["{line_count}", "{batch_note}", "{rule_hints}", "{body}"] as const;

export function readLlmPromptOverridesFromStorage(): LlmPromptOverrides {
  const overrides: LlmPromptOverrides = {};
  for (const [name, key] of PROMPT_FIELDS) {
    const value = (readStorage(key) ?? "").trim();
    if (value) overrides[name] = value;
  }
  return overrides;
}

export function persistLlmPromptOverrides(overrides: LlmPromptOverrides): void {
  const polish = (overrides.exportPolishInstructions ?? "").trim();
  const missing = polish ? EXPORT_POLISH_PLACEHOLDERS.filter((p) => !polish.includes(p)) : [];
  if (missing.length > 0) throw new Error(`导出润色 User 指令缺少占位符：${missing.join("、")}。`);
  for (const [name, key] of PROMPT_FIELDS) {
    const value = (overrides[name] ?? "").trim();
    if (value) writeStorage(key, value);
    else removeStorage(key);
  }
}

export function buildProfilePromptSection(overrides: LlmPromptOverrides): ProfilePromptSection | undefined {
  const section: ProfilePromptSection = {};
  for (const [name, , profileKey] of PROMPT_FIELDS) {
    const value = (overrides[name] ?? "").trim();
    if (value) section[profileKey] = value;
  }
  return Object.keys(section).length > 0 ? section : undefined;
}

export function profilePromptSectionToOverrides(section: ProfilePromptSection): LlmPromptOverrides {
  const overrides: LlmPromptOverrides = {};
  for (const [name, , profileKey] of PROMPT_FIELDS) {
    const value = section[profileKey];
    if (typeof value === "string") overrides[name] = value;
  }
  return overrides;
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

