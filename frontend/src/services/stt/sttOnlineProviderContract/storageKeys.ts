// Where the online settings live in local storage (never a secret) and the window events that
// tell the rest of the page they changed.

export const STT_ONLINE_PROVIDER_STORAGE_KEYS = {
  enabled: "kerno.stt.online.enabled",
  selectedProviderId: "kerno.stt.online.selectedProviderId",
  endpoint: "kerno.stt.online.endpoint",
  appKey: "kerno.stt.online.appKey",
  timeoutMs: "kerno.stt.online.timeoutMs",
  apiKeyId: "kerno.stt.online.apiKeyId",
  apiSecretId: "kerno.stt.online.apiSecretId",
  accent: "kerno.stt.online.accent",
  connectionVerifiedFingerprint: "kerno.stt.online.connectionVerifiedFingerprint",
  providerProfiles: "kerno.stt.online.providerProfiles",
} as const;

export const STT_ONLINE_RUNTIME_CHANGED_EVENT = "kerno:stt-online-runtime-changed";
export const STT_CONNECTION_VERIFIED_EVENT = "kerno:stt-connection-verified";

export function notifySttOnlineRuntimeChanged(): void {
  window.dispatchEvent(new CustomEvent(STT_ONLINE_RUNTIME_CHANGED_EVENT));
}

export function notifySttConnectionVerifiedChanged(): void {
  window.dispatchEvent(new CustomEvent(STT_CONNECTION_VERIFIED_EVENT));
}
