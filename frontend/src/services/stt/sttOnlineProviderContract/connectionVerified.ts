// The mark that the current online settings passed a connection probe: the fingerprint of the
// settings that passed.
import { readStorage, removeStorage, writeStorage } from "../../../utils/safeStorage";
import { hasSttOnlineApiSecretReference } from "./apiSecretStorage";
import { providerNeedsApiSecret } from "./catalogue";
import type { ExternalSttOnlineRuntimeConfig } from "./runtimeRecord";
import { STT_ONLINE_PROVIDER_STORAGE_KEYS as KEYS, notifySttConnectionVerifiedChanged, notifySttOnlineRuntimeChanged } from "./storageKeys";

export function sttRuntimeConnectionFingerprint(c: ExternalSttOnlineRuntimeConfig): string {
  return [
    c.enabled ? "1" : "0",
    c.selectedProviderId,
    c.endpoint ?? "",
    c.appKey ?? "",
    c.apiKeyId ?? "",
    c.apiSecretId ?? "",
    c.accent ?? "",
    String(c.timeoutMs),
  ].join("\0");
}

export const readStoredSttConnectionFingerprint = () => readStorage(KEYS.connectionVerifiedFingerprint);

export function markSttConnectionVerified(c: ExternalSttOnlineRuntimeConfig): void {
  writeStorage(KEYS.connectionVerifiedFingerprint, sttRuntimeConnectionFingerprint(c));
  notifySttConnectionVerifiedChanged();
  notifySttOnlineRuntimeChanged();
}

export function clearSttConnectionVerified(): void {
  removeStorage(KEYS.connectionVerifiedFingerprint);
  notifySttConnectionVerifiedChanged();
  notifySttOnlineRuntimeChanged();
}

export function isSttConnectionVerified(c: ExternalSttOnlineRuntimeConfig): boolean {
  const stored = readStoredSttConnectionFingerprint();
  if (stored === null || stored !== sttRuntimeConnectionFingerprint(c)) return false;
  return !providerNeedsApiSecret(c.selectedProviderId) || hasSttOnlineApiSecretReference();
}
