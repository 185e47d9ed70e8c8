// Whether an online transcription may start, the sentence that says what is missing, and the
// online bridge record sent with the transcription command.
import { ENV_NAV } from "../../env/envNav";
import { hasSttOnlineApiKeyReference } from "./apiKeyStorage";
import { hasSttOnlineApiSecretReference } from "./apiSecretStorage";
import { getSttOnlineProviderDefinition, providerNeedsApiSecret, providerNeedsAppKey } from "./catalogue";
import { isSttConnectionVerified } from "./connectionVerified";
import { isAllowedSttOnlineEndpoint } from "./endpoint";
import { resolveShellNativeSttAdapterId } from "./nativeAdapters";
import { resolveSttOnlinePresetTranscribeUrl } from "./presetEndpoints";
import { readExternalSttOnlineRuntimeConfigFromStorage } from "./runtimeConfig";
import { asEnabledRecord, clampSttOnlineTimeoutSec, normalizeXunfeiSpeedAsrAccent, type ExternalSttOnlineRuntimeConfig } from "./runtimeRecord";

// The bridge record of "project_run_transcribe"; members are left out when absent. The secrets
// go by their key ids: the backend reads them and sends each only to the host it was saved for.
export type OnlineTranscribeBridgePayload = {
  transcribeUrl?: string;
  timeoutSec?: number;
  nativeAdapter?: string;
  appKey?: string;
  accent?: string;
  apiKeyId?: string;
  apiSecretId?: string;
};

const IFLYTEK = "iflytek-speed-asr";

export function isSttOnlineRuntimeConnectionVerified(): boolean {
  return isSttConnectionVerified(asEnabledRecord(readExternalSttOnlineRuntimeConfigFromStorage()));
}

function isStoredConfigComplete(c: ExternalSttOnlineRuntimeConfig): boolean {
  if (providerNeedsAppKey(c.selectedProviderId) && !c.appKey) return false;
  if (providerNeedsApiSecret(c.selectedProviderId) && !hasSttOnlineApiSecretReference()) return false;
  if (c.selectedProviderId === "custom-proxy") return Boolean(c.endpoint) && isAllowedSttOnlineEndpoint(c.endpoint ?? "");
  return true;
}

export function isOnlineTranscribeReady(): boolean {
  const c = readExternalSttOnlineRuntimeConfigFromStorage();
  return hasSttOnlineApiKeyReference() && isStoredConfigComplete(c) && isSttOnlineRuntimeConnectionVerified();
}

const nonEmpty = (value: string | undefined) => {
  const trimmed = (value ?? "").trim();
  return trimmed === "" ? undefined : trimmed;
};

// Names the stored secrets by their ids; the caller checks first that they are stored.
export function tryBuildOnlineTranscribeBridgePayload(): OnlineTranscribeBridgePayload | null {
  const c = readExternalSttOnlineRuntimeConfigFromStorage();
  const def = getSttOnlineProviderDefinition(c.selectedProviderId);
  const apiKeyId = nonEmpty(c.apiKeyId);
  const apiSecretId = def?.requiresApiSecret ? nonEmpty(c.apiSecretId) : undefined;
  if (!apiKeyId || !def || (def.requiresApiSecret && !apiSecretId)) return null;
  const timeoutSec = clampSttOnlineTimeoutSec(c.timeoutMs / 1000);
  const appKey = nonEmpty(c.appKey);
  const nativeAdapter = resolveShellNativeSttAdapterId(def.id);
  if (nativeAdapter) {
    if (def.requiresPersistedAppKey && !appKey) return null;
    const transcribeUrl = resolveSttOnlinePresetTranscribeUrl(def.id) ?? "";
    if (transcribeUrl !== "" && !isAllowedSttOnlineEndpoint(transcribeUrl)) return null;
    const accent = def.id === IFLYTEK ? normalizeXunfeiSpeedAsrAccent(c.accent) : nonEmpty(c.accent);
    return {
      transcribeUrl,
      timeoutSec,
      nativeAdapter,
      ...(appKey ? { appKey } : {}),
      ...(accent ? { accent } : {}),
      apiKeyId,
      ...(apiSecretId ? { apiSecretId } : {}),
    };
  }
  const transcribeUrl = nonEmpty(c.endpoint);
  if (!transcribeUrl || !isAllowedSttOnlineEndpoint(transcribeUrl)) return null;
  return { transcribeUrl, timeoutSec, ...(appKey ? { appKey } : {}), apiKeyId };
}

export function resolveOnlineTranscribeBlock(): string | null {
  const ready = isOnlineTranscribeReady();
  const payload = tryBuildOnlineTranscribeBridgePayload();
  if (ready && payload) return null;
  const needsSecret = providerNeedsApiSecret(readExternalSttOnlineRuntimeConfigFromStorage().selectedProviderId);
  const nav = ENV_NAV.onlineStt;
  if (!hasSttOnlineApiKeyReference()) {
    return needsSecret ? `在线 STT：请到「${nav}」填写 AppID、APISecret、APIKey 并保存。` : `在线 STT：请到「${nav}」保存密钥。`;
  }
  if (!isSttOnlineRuntimeConnectionVerified()) return `在线 STT：请到「${nav}」探测连接。`;
  if (!payload) return "在线 STT：密钥未加载，请重新保存或重启。";
  return needsSecret ? `在线 STT：请到「${nav}」补全 AppID、APISecret、APIKey 并保存。` : `在线 STT：请到「${nav}」补全配置并保存。`;
}
