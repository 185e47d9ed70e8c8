// The connection probe behind "探测连接": the right backend probe for the chosen provider.
import { isShellRuntime } from "../../../ipc/runtime";
import { sttHasStoredApiKey, sttProbeOnlineHealth, sttProbeXunfeiCredentials, type SttOnlineProbeResponse, type SttStoredKeyHeader } from "../../../ipc/sttApi";
import { humanizeInvokeError } from "../../ui/humanizeInvokeError";
import { getSttOnlineProviderDefinition, type SttOnlineProviderDefinition } from "./catalogue";
import { isAllowedSttOnlineEndpoint, STT_ENDPOINT_REFUSED_MESSAGE } from "./endpoint";
import { resolveSttOnlinePresetProbeUrl, resolveSttOnlinePresetTranscribeUrl, sttOnlineProviderUsesCredentialsOnlyProbe } from "./presetEndpoints";
import { STT_ONLINE_PROBE_TIMEOUT_MS_MAX, type ExternalSttOnlineRuntimeConfig } from "./runtimeRecord";
import { resolveSttApiKeyIdForProvider, resolveSttApiSecretIdForProvider } from "./sttApiKeyIds";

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

// How the backend sends the stored key: Deepgram takes "Token <key>", bearer providers
// "Bearer <key>", the others the key alone in their header.
export function storedKeyHeaderForProbe(def: SttOnlineProviderDefinition, apiKeyId: string, providerId: string): SttStoredKeyHeader {
  if (providerId === "deepgram") return { apiKeyId, header: "authorization", scheme: "Token" };
  if (def.authStyle === "bearer") return { apiKeyId, header: "authorization", scheme: "Bearer" };
  const header = (def.headerName ?? "").trim();
  return { apiKeyId, header: header === "" ? "authorization" : header };
}

const isStored = (keyId: string) => sttHasStoredApiKey(keyId).catch(() => false);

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
  const apiKeyId = (r.apiKeyId ?? "").trim() || resolveSttApiKeyIdForProvider(id);
  const hasKey = await isStored(apiKeyId);
  const presetUrl = resolveSttOnlinePresetTranscribeUrl(id);
  if (!hasKey || !def) return settled("unconfigured", presetUrl, "请填写并保存 API 密钥。");
  const timeoutMs = capSttOnlineProbeTimeoutMs(r.timeoutMs);

  if (sttOnlineProviderUsesCredentialsOnlyProbe(id)) {
    const appId = (r.appKey ?? "").trim();
    const apiSecretId = (r.apiSecretId ?? "").trim() || resolveSttApiSecretIdForProvider(id);
    if (appId === "") return settled("unconfigured", undefined, `请填写${def.persistedAppKeyFieldLabel ?? "应用标识"}。`);
    if (!apiSecretId || !(await isStored(apiSecretId))) return settled("unconfigured", undefined, "请填写 APISecret。");
    if (!isShellRuntime()) return settled("unknown-error", presetUrl, "讯飞凭证探测须在桌面环境中运行。");
    return sttProbeXunfeiCredentials({ appId, apiKey: "", apiSecret: "", timeoutMs, apiKeyId, apiSecretId });
  }

  const url = resolveSttOnlineProbeUrl(r);
  if (!url) return settled("unconfigured", undefined, "未配置在线 STT URL，或所选厂商不支持无 URL 探测。");
  if (!isShellRuntime()) return settled("unknown-error", url, "在线 STT 探测须在桌面环境中运行。");
  try {
    return await sttProbeOnlineHealth({ url, headers: { accept: "application/json" }, timeoutMs, storedKey: storedKeyHeaderForProbe(def, apiKeyId, id) });
  } catch (error) {
    return settled("unknown-error", url, humanizeInvokeError(error));
  }
}
