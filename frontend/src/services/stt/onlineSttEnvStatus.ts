// One line of status for the online engine: the banner of its settings page, the sidebar dot
// and the top-bar chip.
import { getSttOnlineProviderDefinition } from "./sttOnlineProviderContract/catalogue";

export type OnlineSttEnvTone = "ok" | "warn" | "error" | "idle";

export type OnlineSttEnvPresentation = {
  chipOk: boolean;
  chipLabel: string;
  chipTitle: string;
  tone: OnlineSttEnvTone;
  bannerTitle: string;
  bannerDetail: string;
};

export type BuildOnlineSttEnvPresentationInput = {
  enabled: boolean;
  providerId: string;
  endpoint?: string;
  appKey?: string;
  hasApiKeyReference: boolean;
  hasTypedApiKey: boolean;
  // undefined while the key store is still being checked
  keychainReady: boolean | undefined;
  connectionVerified: boolean;
  lastProbeAvailable: boolean | undefined;
};

type Banner = { tone: OnlineSttEnvTone; bannerTitle: string; bannerDetail: string };

function missingFields(i: BuildOnlineSttEnvPresentationInput): string[] {
  const def = getSttOnlineProviderDefinition(i.providerId);
  const missing: string[] = [];
  if (i.providerId === "custom-proxy" && !(i.endpoint ?? "").trim()) missing.push("转写 URL");
  if (def?.requiresPersistedAppKey && !(i.appKey ?? "").trim()) missing.push(def.persistedAppKeyFieldLabel ?? "应用标识");
  return missing;
}

function banner(i: BuildOnlineSttEnvPresentationInput): Banner {
  if (!i.enabled) return { tone: "idle", bannerTitle: "在线 STT · 未启用", bannerDetail: "未启用时仍走本机 ASR。" };
  const missing = missingFields(i);
  if (missing.length > 0) return { tone: "warn", bannerTitle: "在线 STT · 配置不完整", bannerDetail: `请填写${missing.join("与")}并保存。` };
  const typed = i.hasTypedApiKey;
  if (!typed && i.hasApiKeyReference && i.keychainReady === undefined) return { tone: "warn", bannerTitle: "在线 STT · 校验密钥", bannerDetail: "正在确认本地密钥…" };
  if (!typed && i.hasApiKeyReference && i.keychainReady === false) return { tone: "error", bannerTitle: "在线 STT · 密钥异常", bannerDetail: "本地密钥丢失，请重新保存。" };
  if ((typed || i.hasApiKeyReference) && (typed || i.keychainReady === true) && i.connectionVerified) {
    return { tone: "ok", bannerTitle: "在线 STT · 服务就绪", bannerDetail: "已验证，可转写。" };
  }
  const noKey = !typed && !i.hasApiKeyReference;
  if (noKey && i.connectionVerified) return { tone: "warn", bannerTitle: "在线 STT · 待填写凭证", bannerDetail: "请填写 API 密钥并保存。" };
  if (noKey) return { tone: "warn", bannerTitle: "在线 STT · 待验证", bannerDetail: "请填写密钥并探测。" };
  if (i.lastProbeAvailable === false) return { tone: "error", bannerTitle: "在线 STT · 连接未通过", bannerDetail: "请检查密钥与网络后重试。" };
  if (!i.connectionVerified) return { tone: "warn", bannerTitle: "在线 STT · 待验证", bannerDetail: "请探测连接。" };
  return { tone: "warn", bannerTitle: "在线 STT · 已启用", bannerDetail: "请保存并探测。" };
}

function chipLabel(i: BuildOnlineSttEnvPresentationInput, tone: OnlineSttEnvTone): string {
  if (!i.enabled || tone === "idle") return "在线 STT 未启用";
  if (tone === "ok") return getSttOnlineProviderDefinition(i.providerId)?.label ?? "在线 STT";
  if (tone === "error") return "在线 STT 异常";
  return i.connectionVerified ? "在线 STT 待配置" : "在线 STT 待验证";
}

export function buildOnlineSttEnvPresentationFromInput(i: BuildOnlineSttEnvPresentationInput): OnlineSttEnvPresentation {
  const b = banner(i);
  return { ...b, chipOk: b.tone === "ok", chipLabel: chipLabel(i, b.tone), chipTitle: `${b.bannerTitle} · ${b.bannerDetail}` };
}
