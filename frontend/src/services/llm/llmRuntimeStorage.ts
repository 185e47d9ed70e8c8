// The stored choice of chat-completions server (preset, base URL, model, key id) with its rules:
// defaults, key-id repair, the older keys' migration, the verified-connection fingerprint, the
// last cloud configuration and the runtime bridge every post-processing request carries.
// The API key itself never lives here; the backend keeps it under the key id.
import type { PostprocessRuntimeBridge } from "../../ipc/postprocessApi";
import { readStorage, removeStorage, writeStorage } from "../../utils/safeStorage";
import { ENV_NAV } from "../env/envNav";
import { DEFAULT_LLM_PROVIDER_ID, getLlmProviderDefinition, isLocalLoopbackLlmProvider, type LlmProviderDefinition } from "./llmProviderCatalog";
import { hasLlmPromptOverrides, readLlmPromptOverridesFromStorage } from "./llmPromptStorage";

export const LLM_STORAGE_KEYS = {
  providerId: "kerno.llm.providerId",
  baseUrl: "kerno.llm.baseUrl",
  model: "kerno.llm.model",
  apiKeyId: "kerno.llm.apiKeyId",
  verifiedFingerprint: "kerno.llm.connectionVerifiedFingerprint",
  lastCloudProviderId: "kerno.llm.lastCloudProviderId",
  lastCloudBaseUrl: "kerno.llm.lastCloudBaseUrl",
  lastCloudModel: "kerno.llm.lastCloudModel",
  lastCloudApiKeyId: "kerno.llm.lastCloudApiKeyId",
} as const;

const LEGACY_KEYS = { providerId: "kerno.postprocess.providerId", baseUrl: "kerno.postprocess.baseUrl", model: "kerno.postprocess.model" } as const;

export const LLM_CONNECTION_VERIFIED_EVENT = "kerno:llm-connection-verified";
export const DEFAULT_LLM_API_KEY_ID = "default";
// Sent as the key to a local server, which needs none.
export const LOOPBACK_PLACEHOLDER_API_KEY = "zevbup";
export const LLM_BASE_URL_REFUSAL = "API 基址须为 https://，或本机 http://127.0.0.1 / localhost（开发）。";

export type LlmRuntimeConfig = { providerId: string; baseUrl: string; model: string; apiKeyId?: string };

const presetOrDefault = (id: string | null | undefined): LlmProviderDefinition =>
  getLlmProviderDefinition((id ?? "").trim()) ?? getLlmProviderDefinition(DEFAULT_LLM_PROVIDER_ID)!;

// True for an http URL whose host is exactly this machine's loopback name; the URL is parsed,
// so "http://127.0.0.1.example.com" or "http://localhost@evil" never counts.
export function isLoopbackHttpUrl(raw: string | null | undefined): boolean {
  let url: URL;
  try {
    url = new URL((raw ?? "").trim());
  } catch {
    return false;
  }
  return url.protocol === "http:" && (url.hostname === "127.0.0.1" || url.hostname === "localhost");
}

function isAllowedLlmBaseUrl(raw: string): boolean {
  if (isLoopbackHttpUrl(raw)) return true;
  try {
    const url = new URL(raw);
    return url.protocol === "https:" && url.hostname !== "";
  } catch {
    return false;
  }
}

// Key ids follow the backend's rule; a pasted key or a "Bearer …" is never an id.
export function isCorruptLlmApiKeyId(raw: string | null | undefined): boolean {
  const id = (raw ?? "").trim();
  if (id === "") return false;
  return /^[a-z]{2}-/.test(id) || id.startsWith("Bearer ") || id.length > 48 || !/^[A-Za-z0-9_-]+$/.test(id);
}

export function normalizeLlmApiKeyId(raw: string | null | undefined): string | undefined {
  const id = (raw ?? "").trim();
  if (id === "") return undefined;
  return isCorruptLlmApiKeyId(id) ? DEFAULT_LLM_API_KEY_ID : id;
}

function migrateLegacyLlmKeys(): void {
  if (readStorage(LLM_STORAGE_KEYS.providerId) !== null) return;
  const legacyProvider = readStorage(LEGACY_KEYS.providerId);
  if (legacyProvider === null) return;
  writeStorage(LLM_STORAGE_KEYS.providerId, legacyProvider);
  const baseUrl = readStorage(LEGACY_KEYS.baseUrl);
  const model = readStorage(LEGACY_KEYS.model);
  if (baseUrl !== null) writeStorage(LLM_STORAGE_KEYS.baseUrl, baseUrl);
  if (model !== null) writeStorage(LLM_STORAGE_KEYS.model, model);
}

export function readLlmRuntimeConfigFromStorage(): LlmRuntimeConfig {
  migrateLegacyLlmKeys();
  const preset = presetOrDefault(readStorage(LLM_STORAGE_KEYS.providerId));
  const storedKeyId = readStorage(LLM_STORAGE_KEYS.apiKeyId);
  const apiKeyId = normalizeLlmApiKeyId(storedKeyId);
  if (storedKeyId !== null && apiKeyId !== undefined && apiKeyId !== storedKeyId) writeStorage(LLM_STORAGE_KEYS.apiKeyId, apiKeyId);
  return {
    providerId: preset.id,
    baseUrl: (readStorage(LLM_STORAGE_KEYS.baseUrl) ?? "").trim() || preset.defaultBaseUrl,
    model: (readStorage(LLM_STORAGE_KEYS.model) ?? "").trim() || preset.defaultModel,
    ...(apiKeyId ? { apiKeyId } : {}),
  };
}

export function validateLlmConnectionDraft(providerId: string, baseUrl: string): void {
  const preset = presetOrDefault(providerId);
  const url = baseUrl.trim() || preset.defaultBaseUrl;
  if (!isAllowedLlmBaseUrl(url)) throw new Error(LLM_BASE_URL_REFUSAL);
}

export const isLocalLoopbackLlmConfig = (config: LlmRuntimeConfig = readLlmRuntimeConfigFromStorage()): boolean =>
  isLocalLoopbackLlmProvider(config.providerId) || isLoopbackHttpUrl(config.baseUrl);

export const llmRuntimeConnectionFingerprint = (config: LlmRuntimeConfig): string =>
  [config.providerId, config.baseUrl, config.model, config.apiKeyId ?? ""].join("\u0000");

const announceVerification = () => window.dispatchEvent(new Event(LLM_CONNECTION_VERIFIED_EVENT));

export function markLlmConnectionVerified(config: LlmRuntimeConfig = readLlmRuntimeConfigFromStorage()): void {
  writeStorage(LLM_STORAGE_KEYS.verifiedFingerprint, llmRuntimeConnectionFingerprint(config));
  announceVerification();
}

export function clearLlmConnectionVerified(): void {
  removeStorage(LLM_STORAGE_KEYS.verifiedFingerprint);
  announceVerification();
}

export const isLlmConnectionVerified = (config: LlmRuntimeConfig = readLlmRuntimeConfigFromStorage()): boolean =>
  readStorage(LLM_STORAGE_KEYS.verifiedFingerprint) === llmRuntimeConnectionFingerprint(config);

function writeLastCloudSnapshot(config: LlmRuntimeConfig): void {
  writeStorage(LLM_STORAGE_KEYS.lastCloudProviderId, config.providerId);
  writeStorage(LLM_STORAGE_KEYS.lastCloudBaseUrl, config.baseUrl);
  writeStorage(LLM_STORAGE_KEYS.lastCloudModel, config.model);
  const keyId = normalizeLlmApiKeyId(config.apiKeyId);
  if (keyId) writeStorage(LLM_STORAGE_KEYS.lastCloudApiKeyId, keyId);
  else removeStorage(LLM_STORAGE_KEYS.lastCloudApiKeyId);
}

export type PersistLlmRuntimeOptions = { clearApiKeyId?: boolean };

// Any change of preset, base URL, model or key id makes the connection unverified.
export function persistLlmRuntimeConfig(config: LlmRuntimeConfig, options: PersistLlmRuntimeOptions = {}): void {
  validateLlmConnectionDraft(config.providerId, config.baseUrl);
  const preset = presetOrDefault(config.providerId);
  const baseUrl = config.baseUrl.trim() || preset.defaultBaseUrl;
  const model = config.model.trim() || preset.defaultModel;
  const previous = readLlmRuntimeConfigFromStorage();
  const previousFingerprint = llmRuntimeConnectionFingerprint(previous);
  const givenKeyId = normalizeLlmApiKeyId(config.apiKeyId);
  const nextKeyId = options.clearApiKeyId ? undefined : (givenKeyId ?? previous.apiKeyId);
  writeStorage(LLM_STORAGE_KEYS.providerId, preset.id);
  writeStorage(LLM_STORAGE_KEYS.baseUrl, baseUrl);
  writeStorage(LLM_STORAGE_KEYS.model, model);
  if (options.clearApiKeyId) removeStorage(LLM_STORAGE_KEYS.apiKeyId);
  else if (givenKeyId) writeStorage(LLM_STORAGE_KEYS.apiKeyId, givenKeyId);
  const next: LlmRuntimeConfig = { providerId: preset.id, baseUrl, model, ...(nextKeyId ? { apiKeyId: nextKeyId } : {}) };
  if (preset.kind === "cloud") writeLastCloudSnapshot(next);
  if (llmRuntimeConnectionFingerprint(next) !== previousFingerprint) clearLlmConnectionVerified();
}

export function snapshotLastCloudRuntimeFromStorage(): void {
  const stored = readLlmRuntimeConfigFromStorage();
  if (!isLocalLoopbackLlmProvider(stored.providerId)) writeLastCloudSnapshot(stored);
}

export function readLastCloudRuntimeConfig(): LlmRuntimeConfig {
  const preset = presetOrDefault(readStorage(LLM_STORAGE_KEYS.lastCloudProviderId));
  const apiKeyId = normalizeLlmApiKeyId(readStorage(LLM_STORAGE_KEYS.lastCloudApiKeyId));
  return {
    providerId: preset.id,
    baseUrl: (readStorage(LLM_STORAGE_KEYS.lastCloudBaseUrl) ?? "").trim() || preset.defaultBaseUrl,
    model: (readStorage(LLM_STORAGE_KEYS.lastCloudModel) ?? "").trim() || preset.defaultModel,
    ...(apiKeyId ? { apiKeyId } : {}),
  };
}

export function applyLlmProviderPreset(id: string): LlmRuntimeConfig {
  const preset = presetOrDefault(id);
  return { providerId: preset.id, baseUrl: preset.defaultBaseUrl, model: preset.defaultModel };
}

export function isLlmRuntimeReady(config: LlmRuntimeConfig = readLlmRuntimeConfigFromStorage()): boolean {
  if (config.baseUrl.trim() === "" || config.model.trim() === "") return false;
  return isLocalLoopbackLlmConfig(config) || Boolean(config.apiKeyId);
}

export function tryBuildPostprocessRuntimeBridge(config: LlmRuntimeConfig = readLlmRuntimeConfigFromStorage()): PostprocessRuntimeBridge | undefined {
  const preset = presetOrDefault(config.providerId);
  const baseUrl = config.baseUrl.trim() || preset.defaultBaseUrl;
  const loopback = isLocalLoopbackLlmConfig(config);
  const apiKeyId = normalizeLlmApiKeyId(config.apiKeyId);
  if (!loopback && !apiKeyId) return undefined;
  const overrides = readLlmPromptOverridesFromStorage();
  return {
    provider: preset.label,
    baseUrl,
    model: config.model.trim() || preset.defaultModel,
    ...(isLoopbackHttpUrl(baseUrl) ? { allowInsecureHttp: true } : {}),
    ...(loopback ? { apiKey: LOOPBACK_PLACEHOLDER_API_KEY } : { apiKeyId }),
    ...(hasLlmPromptOverrides(overrides) ? { promptOverrides: overrides } : {}),
  };
}

export function llmConfigHint(config: LlmRuntimeConfig = readLlmRuntimeConfigFromStorage()): string {
  return isLocalLoopbackLlmConfig(config)
    ? `请在「${ENV_NAV.llm}」确认 Ollama 已启动并保存模型。`
    : `请在「${ENV_NAV.llm}」选择厂商并保存 API 密钥。`;
}
