import { invoke } from "./core";
import { apiKeySlot } from "./wire";

// A stored key the backend sends as one header ("<scheme> <key>", or the key alone), only to
// the host it was saved for; the page never reads it.
export type SttStoredKeyHeader = { apiKeyId: string; header?: string; scheme?: string };
export type SttOnlineProbeRequest = { url: string; headers?: Record<string, string>; timeoutMs: number; storedKey?: SttStoredKeyHeader };
// Blank apiKey / apiSecret are taken from the key store by their ids.
export type SttXunfeiCredentialProbeRequest = {
  appId: string;
  apiKey: string;
  apiSecret: string;
  timeoutMs: number;
  apiKeyId?: string;
  apiSecretId?: string;
};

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

// `endpoint`: the URL the key is for; the backend then sends it to that host only.
export async function sttSaveApiKey(apiKey: string, apiKeyId?: string | null, endpoint?: string): Promise<string> {
  return invoke<string>("stt_save_api_key", { req: { ...apiKeySlot(apiKeyId), apiKey, ...(endpoint ? { endpoint } : {}) } });
}

export async function sttDeleteApiKey(apiKeyId?: string | null): Promise<void> {
  return invoke<void>("stt_delete_api_key", { req: apiKeySlot(apiKeyId) });
}

export async function sttHasStoredApiKey(apiKeyId?: string | null): Promise<boolean> {
  return invoke<boolean>("stt_has_stored_api_key", { req: apiKeySlot(apiKeyId) });
}
