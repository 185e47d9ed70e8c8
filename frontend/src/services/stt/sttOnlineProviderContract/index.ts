// What the rest of the front end uses of the online speech-to-text settings: readiness, the
// bridge payload sent with an online transcription, block sentences and provider labels.
// Until the online settings page exists nothing is configured, so the online source is never
// ready and every online run is blocked with the first sentence of the rule.
import { ENV_NAV } from "../../../components/env/envNav";

export const STT_ONLINE_RUNTIME_CHANGED_EVENT = "kerno:stt-online-runtime-changed";

export type OnlineTranscribeBridgePayload = {
  transcribeUrl?: string;
  authorization?: string;
  timeoutSec?: number;
  nativeAdapter?: string;
  appKey?: string;
  apiSecret?: string;
  accent?: string;
};

export type OnlineSttEnvPresentation = {
  chipOk: boolean;
  chipLabel: string;
  chipTitle: string;
  tone: "ok" | "warn" | "error" | "idle";
  bannerTitle: string;
  bannerDetail: string;
};

export type SttOnlineProviderDefinitionLite = { id: string; label: string };

export function isOnlineTranscribeReady(): boolean {
  return false;
}

export function tryBuildOnlineTranscribeBridgePayload(): OnlineTranscribeBridgePayload | null {
  return null;
}

export function resolveOnlineTranscribeBlock(): string | null {
  return `在线 STT：请到「${ENV_NAV.onlineStt}」保存密钥。`;
}

export async function ensureSttOnlineApiKeyForSession(): Promise<boolean> {
  return false;
}

export async function ensureSttOnlineApiSecretForSession(): Promise<boolean> {
  return false;
}

export function readSelectedSttOnlineProviderId(): string {
  return "openai";
}

export function getSttOnlineProviderLabel(id: string): string | undefined {
  return id === "openai" ? "OpenAI" : undefined;
}

export function onlineTranscribeProviderShortLabel(id: string): string {
  return getSttOnlineProviderLabel(id) ?? "云端";
}

export function glossaryBiasPreflightLineForProviderId(id: string): string {
  return id === "openai"
    ? "在线 OpenAI：术语写入转写提示词。"
    : `「${getSttOnlineProviderLabel(id) ?? id}」不支持术语表；专名可能听错，可手改或换支持引擎。`;
}

export function buildOnlineSttEnvPresentation(): OnlineSttEnvPresentation {
  return {
    chipOk: false,
    chipLabel: "在线 STT 未配置",
    chipTitle: `请到「${ENV_NAV.onlineStt}」保存密钥并探测连接。`,
    tone: "idle",
    bannerTitle: "在线 STT 未配置",
    bannerDetail: `请到「${ENV_NAV.onlineStt}」保存密钥并探测连接。`,
  };
}
