// The LLM connection, its prompt overrides and the online transcription settings as kept in
// local storage: the reading and writing rules that a settings profile carries over.
import { readStorage, removeStorage, writeStorage } from "../../utils/safeStorage";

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

// The online transcription settings are the online settings store's own.
export {
  getSttOnlineProviderDefinition,
  persistExternalSttOnlineRuntimeConfig,
  readExternalSttOnlineRuntimeConfigFromStorage,
  type ExternalSttOnlineRuntimeConfig as SttOnlineRuntimeConfig,
} from "../stt/sttOnlineProviderContract";
