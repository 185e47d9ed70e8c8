import { invoke } from "./core";
import { apiKeySlot } from "./wire";

export type SttOnlineProbeRequest = { url: string; headers?: Record<string, string>; timeoutMs: number };
export type SttXunfeiCredentialProbeRequest = { appId: string; apiKey: string; apiSecret: string; timeoutMs: number };

export type SttOnlineProbeResponse = {
  state: string;
  available: boolean;
  endpoint?: string;
  status?: number;
  latencyMs?: number;
  message?: string;
};

export async function sttProbeOnlineHealth(req: SttOnlineProbeRequest): Promise<SttOnlineProbeResponse> {
  return invoke<SttOnlineProbeResponse>("stt_probe_online_health", { req });
}

export async function sttProbeXunfeiCredentials(req: SttXunfeiCredentialProbeRequest): Promise<SttOnlineProbeResponse> {
  return invoke<SttOnlineProbeResponse>("stt_probe_xunfei_credentials", { req });
}

export async function sttSaveApiKey(apiKey: string, apiKeyId?: string | null): Promise<string> {
  return invoke<string>("stt_save_api_key", { req: { ...apiKeySlot(apiKeyId), apiKey } });
}

export async function sttDeleteApiKey(apiKeyId?: string | null): Promise<void> {
  return invoke<void>("stt_delete_api_key", { req: apiKeySlot(apiKeyId) });
}

export async function sttHasStoredApiKey(apiKeyId?: string | null): Promise<boolean> {
  return invoke<boolean>("stt_has_stored_api_key", { req: apiKeySlot(apiKeyId) });
}

export async function sttReadApiKey(apiKeyId?: string | null): Promise<string | null> {
  return invoke<string | null>("stt_read_api_key", { req: apiKeySlot(apiKeyId) });
}
