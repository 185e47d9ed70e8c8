// The connection probe behind "探测连接": the right backend probe for the chosen provider.
import { isShellRuntime } from "../../../ipc/runtime";
import { sttProbeOnlineHealth, sttProbeXunfeiCredentials, type SttOnlineProbeResponse } from "../../../ipc/sttApi";
import { humanizeInvokeError } from "../../ui/humanizeInvokeError";
import { ensureSttOnlineApiKeyForSession } from "./apiKeyStorage";
import { ensureSttOnlineApiSecretForSession } from "./apiSecretStorage";
import { getSttOnlineProviderDefinition, type SttOnlineProviderDefinition } from "./catalogue";
import { isAllowedSttOnlineEndpoint, STT_ENDPOINT_REFUSED_MESSAGE } from "./endpoint";
import { getSttOnlineApiKeyFromMemory, getSttOnlineApiSecretFromMemory } from "./memorySecrets";
import { resolveSttOnlinePresetProbeUrl, resolveSttOnlinePresetTranscribeUrl, sttOnlineProviderUsesCredentialsOnlyProbe } from "./presetEndpoints";
import { STT_ONLINE_PROBE_TIMEOUT_MS_MAX, type ExternalSttOnlineRuntimeConfig } from "./runtimeRecord";

export type ExternalSttOnlineHealthCheckResult = SttOnlineProbeResponse;

const PROBE_TIMEOUT_MS_MIN = 3000;

export function capSttOnlineProbeTimeoutMs(ms: number): number {
  if (!Number.isFinite(ms) || ms <= 0) return STT_ONLINE_PROBE_TIMEOUT_MS_MAX;
  return Math.min(STT_ONLINE_PROBE_TIMEOUT_MS_MAX, Math.max(PROBE_TIMEOUT_MS_MIN, Math.round(ms)));
}

export function resolveSttOnlineProbeUrl(c: ExternalSttOnlineRuntimeConfig): string | undefined {
  if (c.selectedProviderId === "custom-proxy") {
    const endpoint = (c.endpoint ?? "").trim();
    return endpoint !== "" && isAllowedSttOnlineEndpoint(endpoint) ? endpoint : undefined;
  }
  return resolveSttOnlinePresetProbeUrl(c.selectedProviderId);
}

// Deepgram takes "Token <key>"; a typed "Bearer " or "Token " in front is dropped first.
const stripScheme = (key: string, scheme: string) => key.replace(new RegExp(`^${scheme}\\s+`, "i"), "");

export function authHeaderForProbe(def: SttOnlineProviderDefinition, apiKey: string, providerId: string): Record<string, string> {
  if (providerId === "deepgram") return { authorization: `Token ${stripScheme(stripScheme(apiKey, "Bearer"), "Token")}` };
  if (def.authStyle === "bearer") return { authorization: `Bearer ${apiKey}` };
  const header = (def.headerName ?? "").trim();
  if (header === "" || header.toLowerCase() === "authorization") return { authorization: apiKey };
  return { [header]: apiKey };
}

const settled = (state: string, endpoint: string | undefined, message: string): ExternalSttOnlineHealthCheckResult => ({
  state,
  available: false,
  ...(endpoint ? { endpoint } : {}),
  message,
});

export async function probeExternalSttOnlineHealth({ runtimeConfig: r }: { runtimeConfig: ExternalSttOnlineRuntimeConfig }): Promise<ExternalSttOnlineHealthCheckResult> {
  const id = r.selectedProviderId;
  const def = getSttOnlineProviderDefinition(id);
  const endpoint = (r.endpoint ?? "").trim();
  if (endpoint !== "" && !isAllowedSttOnlineEndpoint(endpoint)) return settled("unconfigured", endpoint, STT_ENDPOINT_REFUSED_MESSAGE);
  await ensureSttOnlineApiKeyForSession();
  await ensureSttOnlineApiSecretForSession();
  const apiKey = (getSttOnlineApiKeyFromMemory() ?? "").trim();
  const presetUrl = resolveSttOnlinePresetTranscribeUrl(id);
  if (apiKey === "" || !def) return settled("unconfigured", presetUrl, "请填写并保存 API 密钥。");
  const timeoutMs = capSttOnlineProbeTimeoutMs(r.timeoutMs);

  if (sttOnlineProviderUsesCredentialsOnlyProbe(id)) {
    const appId = (r.appKey ?? "").trim();
    const apiSecret = (getSttOnlineApiSecretFromMemory() ?? "").trim();
    if (appId === "") return settled("unconfigured", undefined, `请填写${def.persistedAppKeyFieldLabel ?? "应用标识"}。`);
    if (apiSecret === "") return settled("unconfigured", undefined, "请填写 APISecret。");
    if (!isShellRuntime()) return settled("unknown-error", presetUrl, "讯飞凭证探测须在桌面环境中运行。");
    return sttProbeXunfeiCredentials({ appId, apiKey, apiSecret, timeoutMs });
  }

  const url = resolveSttOnlineProbeUrl(r);
  if (!url) return settled("unconfigured", undefined, "未配置在线 STT URL，或所选厂商不支持无 URL 探测。");
  if (!isShellRuntime()) return settled("unknown-error", url, "在线 STT 探测须在桌面环境中运行。");
  const headers = { accept: "application/json", ...authHeaderForProbe(def, apiKey, id) };
  try {
    return await sttProbeOnlineHealth({ url, headers, timeoutMs });
  } catch (error) {
    return settled("unknown-error", url, humanizeInvokeError(error));
  }
}
