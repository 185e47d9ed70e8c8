// One readiness picture of the LLM connection for the top-bar chip, the settings banner and
// switch, and the gates of stage-B proofreading and the export polish: tone, labels and the
// reason LLM work cannot run now. Pure: the caller supplies the detection and storage is read.
import type { OllamaDetectResponse } from "../../ipc/postprocessApi";
import { ENV_NAV } from "../env/envNav";
import { getLlmProviderDefinition, OLLAMA_PROVIDER_ID } from "./llmProviderCatalog";
import {
  applyLlmProviderPreset,
  isLlmConnectionVerified,
  isLlmRuntimeReady,
  isLocalLoopbackLlmConfig,
  readLastCloudRuntimeConfig,
  readLlmRuntimeConfigFromStorage,
  tryBuildPostprocessRuntimeBridge,
  type LlmRuntimeConfig,
} from "./llmRuntimeStorage";

export type LlmEnvMode = "local" | "cloud";
export type LlmOllamaTone = "ok" | "warn" | "error" | "idle";
export type LlmConnectionUiStatus = "missing" | "keychain_missing" | "unverified" | "verified";

export type LlmConfigDraft = { providerId: string; baseUrl: string; model: string };

export type LlmEnvSettingsOverlay = {
  hasLocalKeyRef: boolean;
  hasTypedKey?: boolean;
  keychainPresent?: boolean;
  configDraft?: LlmConfigDraft;
};

export type LlmEnvPresentation = {
  mode: LlmEnvMode;
  providerId: string;
  model: string;
  tone: LlmOllamaTone;
  chipLabel: string;
  ok: boolean;
  bannerTitle: string;
  bannerDetail: string;
  sourceLabel: string;
  capabilityBadge: string;
  capabilityBadgeClass: string;
  connectionStatus: LlmConnectionUiStatus;
  ollamaTagsReady: boolean;
  configDraftDirty: boolean;
  blockReason: string | undefined;
  polishActiveMessage: string;
};

const OLLAMA_ADDRESS = "127.0.0.1:11434";

// The draft's preset with its base URL and model (blank: the preset default, else the stored one).
export function resolveLlmEnvEffectiveConfig(draft?: LlmConfigDraft): { config: LlmRuntimeConfig; dirty: boolean } {
  const stored = readLlmRuntimeConfigFromStorage();
  if (!draft) return { config: stored, dirty: false };
  const preset = getLlmProviderDefinition(draft.providerId);
  const pick = (typed: string, presetValue: string | undefined, storedValue: string) => typed.trim() || presetValue || storedValue;
  const config: LlmRuntimeConfig = {
    providerId: preset?.id ?? stored.providerId,
    baseUrl: pick(draft.baseUrl, preset?.defaultBaseUrl, stored.baseUrl),
    model: pick(draft.model, preset?.defaultModel, stored.model),
    ...(stored.apiKeyId ? { apiKeyId: stored.apiKeyId } : {}),
  };
  const dirty = config.providerId !== stored.providerId || config.baseUrl !== stored.baseUrl || config.model !== stored.model;
  return { config, dirty };
}

export function ollamaDetectReady(reply: OllamaDetectResponse | undefined): boolean {
  if (!reply?.reachable) return false;
  return reply.hasConfiguredModel ?? reply.hasQwen257b;
}

export function toneFromOllamaDetect(reply: OllamaDetectResponse | undefined, busy: boolean): LlmOllamaTone {
  if (busy || !reply) return "idle";
  if (!reply.reachable) return "error";
  return ollamaDetectReady(reply) ? "ok" : "warn";
}

type StatusInputs = { hasLocalKeyRef: boolean; hasTypedKey: boolean; keychainPresent: boolean | undefined; verified: boolean; local: boolean };

export function resolveLlmConnectionUiStatus(i: StatusInputs): LlmConnectionUiStatus {
  if (i.local) {
    if (!i.hasLocalKeyRef) return "missing";
    return i.verified ? "verified" : "unverified";
  }
  if (!i.hasTypedKey && !i.hasLocalKeyRef) return "missing";
  if (i.keychainPresent === false && !i.hasTypedKey) return "keychain_missing";
  return i.verified ? "verified" : "unverified";
}

export function toneFromConnectionPhase(status: LlmConnectionUiStatus, detectTone: LlmOllamaTone, local: boolean, runtimeReady: boolean, verified: boolean): LlmOllamaTone {
  if (status === "missing" || status === "keychain_missing") return "error";
  if (local) {
    if (detectTone !== "ok") return detectTone;
    return verified ? "ok" : "warn";
  }
  if (!runtimeReady) return "error";
  return verified ? "ok" : "warn";
}

const vendorLabel = (providerId: string) => getLlmProviderDefinition(providerId)?.label ?? providerId;

function localChipLabel(tone: LlmOllamaTone, verified: boolean): string {
  if (tone === "ok") return verified ? "本机 LLM" : "本机 LLM 待验证";
  if (tone === "warn") return "本机 LLM 未就绪";
  if (tone === "error") return "本机 LLM 未连接";
  return "本机 LLM 检测中";
}

function localBannerDetail(reply: OllamaDetectResponse | undefined, busy: boolean, status: LlmConnectionUiStatus, tagsReady: boolean): string {
  if (busy) return `正在检测 ${OLLAMA_ADDRESS}…`;
  if (reply && !reply.reachable) return reply.message.trim() || `无法连接 ${OLLAMA_ADDRESS}；请启动 Ollama.app 或 ollama serve。`;
  if (status === "verified") return "已验证，导出润色可用。";
  if (status === "missing") return "选择 Ollama 预设并保存；确认本机已启动 Ollama。";
  const message = reply?.message.trim() ?? "";
  if (tagsReady) return message || "Ollama 已响应，请探测连接。";
  return message || "已保存，请探测连接。";
}

const CLOUD_DETAIL: Record<LlmConnectionUiStatus, string> = {
  missing: `请在「${ENV_NAV.llm}」选择厂商并保存 API 密钥。`,
  keychain_missing: "本地未找到密钥，请重新保存。",
  unverified: "密钥已保存，请探测连接。",
  verified: "已验证，导出润色可用。",
};

const CAPABILITY: Record<LlmConnectionUiStatus, [string, string]> = {
  missing: ["待配置", "llm-capability-muted"],
  keychain_missing: ["密钥异常", "llm-capability-muted"],
  unverified: ["待验证", "llm-capability-accent"],
  verified: ["可用", "llm-capability-ok"],
};

type BlockInputs = {
  local: boolean;
  dirty: boolean;
  verified: boolean;
  status: LlmConnectionUiStatus;
  hasBridge: boolean;
  runtimeReady: boolean;
  busy: boolean;
  detectTone: LlmOllamaTone;
  reply: OllamaDetectResponse | undefined;
};

function resolveBlockReason(b: BlockInputs): string | undefined {
  const path = ENV_NAV.llm;
  if (b.dirty && !b.verified) return `连接已改，请在「${path}」保存或探测。`;
  if (b.status === "keychain_missing") return "本地未找到密钥，请重新保存。";
  if (!b.hasBridge) return b.local ? `请在「${path}」选择 Ollama 并保存模型。` : `请在「${path}」选择厂商并保存 API 密钥。`;
  const message = b.reply?.message.trim() ?? "";
  if (b.local) {
    if (b.busy) return "正在检测本机 Ollama…";
    if (b.detectTone === "error") return message || "Ollama 未连接，请启动后在 LLM 配置页探测。";
    if (b.detectTone === "warn") return message || "本机模型未就绪：请确认 ollama list 含当前模型 ID。";
    return b.verified ? undefined : `请在「${path}」探测连接。`;
  }
  if (!b.runtimeReady) return `请在「${path}」保存 API 密钥。`;
  return b.verified ? undefined : `请在「${path}」探测连接。`;
}

export function buildLlmEnvPresentation(reply: OllamaDetectResponse | undefined, busy: boolean, overlay?: LlmEnvSettingsOverlay): LlmEnvPresentation {
  const { config, dirty } = resolveLlmEnvEffectiveConfig(overlay?.configDraft);
  const local = isLocalLoopbackLlmConfig(config);
  const runtimeReady = overlay ? overlay.hasLocalKeyRef : isLlmRuntimeReady();
  const hasTypedKey = overlay?.hasTypedKey ?? false;
  const verified = isLlmConnectionVerified(config);
  const detectTone = toneFromOllamaDetect(reply, busy);
  const tagsReady = reply !== undefined && ollamaDetectReady(reply);
  const status = resolveLlmConnectionUiStatus({ hasLocalKeyRef: runtimeReady, hasTypedKey, keychainPresent: overlay?.keychainPresent, verified, local });
  const tone = toneFromConnectionPhase(status, detectTone, local, runtimeReady, verified);
  const ok = local ? detectTone === "ok" && verified : runtimeReady && verified;
  const vendor = vendorLabel(config.providerId);
  const model = config.model.trim();

  const chipLabel = local ? localChipLabel(detectTone, verified) : !runtimeReady ? "云端 LLM 未配置" : verified ? `云端 ${vendor}` : `云端 ${vendor} 待验证`;
  let bannerTitle: string;
  if (local) {
    if (busy) bannerTitle = "本机 LLM（Ollama）· 检测中";
    else if (detectTone === "ok") bannerTitle = verified ? "本机 LLM（Ollama）· 连接就绪" : "本机 LLM（Ollama）· 服务就绪";
    else bannerTitle = "本机 LLM（Ollama）";
  } else {
    bannerTitle = verified && runtimeReady ? `云端 LLM（${vendor}）· 连接就绪` : `云端 LLM（${vendor}）`;
  }
  let bannerDetail = local ? localBannerDetail(reply, busy, status, tagsReady) : CLOUD_DETAIL[status];
  if (dirty) bannerDetail += " 连接已改，请保存或探测。";
  const [capabilityBadge, capabilityBadgeClass] = local && reply && !reply.reachable ? ["不可用", "llm-capability-error"] : CAPABILITY[status];

  return {
    mode: local ? "local" : "cloud",
    providerId: config.providerId,
    model: config.model,
    tone,
    chipLabel,
    ok,
    bannerTitle,
    bannerDetail,
    sourceLabel: local ? `本机 Ollama · ${model || "未指定模型"}` : `云端 ${vendor} · ${model || "未指定模型"}`,
    capabilityBadge,
    capabilityBadgeClass,
    connectionStatus: status,
    ollamaTagsReady: tagsReady,
    configDraftDirty: dirty,
    blockReason: resolveBlockReason({
      local,
      dirty,
      verified,
      status,
      hasBridge: tryBuildPostprocessRuntimeBridge(config) !== undefined,
      runtimeReady,
      busy,
      detectTone,
      reply,
    }),
    polishActiveMessage: local ? "正在使用本机 LLM 润色…" : "正在使用云端 LLM 润色…",
  };
}

// One tone per side of the settings switch, so that the inactive side shows its real state too.
export function buildLlmModeToggleTones(reply: OllamaDetectResponse | undefined, busy: boolean, overlay?: LlmEnvSettingsOverlay): { local: LlmOllamaTone; cloud: LlmOllamaTone } {
  const { config } = resolveLlmEnvEffectiveConfig(overlay?.configDraft);
  const activeLocal = isLocalLoopbackLlmConfig(config);
  const side = (local: boolean): LlmOllamaTone => {
    const active = local === activeLocal;
    const sideConfig = active ? config : local ? applyLlmProviderPreset(OLLAMA_PROVIDER_ID) : readLastCloudRuntimeConfig();
    const detectTone = local ? toneFromOllamaDetect(reply, busy) : "ok";
    const runtimeReady = local ? sideConfig.baseUrl.trim() !== "" && sideConfig.model.trim() !== "" : Boolean(sideConfig.apiKeyId);
    const verified = isLlmConnectionVerified(sideConfig);
    const status = resolveLlmConnectionUiStatus({
      hasLocalKeyRef: runtimeReady,
      hasTypedKey: active ? (overlay?.hasTypedKey ?? false) : false,
      keychainPresent: active ? overlay?.keychainPresent : undefined,
      verified,
      local,
    });
    return toneFromConnectionPhase(status, detectTone, local, runtimeReady, verified);
  };
  return { local: side(true), cloud: side(false) };
}
