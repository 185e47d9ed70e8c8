// The key id of the API secret (iFlytek) and whether the key store holds it.
import { sttHasStoredApiKey } from "../../../ipc/sttApi";
import { readStorage, removeStorage, writeStorage } from "../../../utils/safeStorage";
import { providerNeedsApiSecret } from "./catalogue";
import { getSttOnlineApiSecretFromMemory } from "./memorySecrets";
import { normalizeSttOnlineProviderId } from "./runtimeRecord";
import { singleFlightStoredCheck } from "./sessionSecretLoad";
import { normalizeSttApiKeyId } from "./sttApiKeyIds";
import { STT_ONLINE_PROVIDER_STORAGE_KEYS as KEYS } from "./storageKeys";

// A stored key id, trimmed and normalised; a corrupt one is written back as "default".
export function readNormalizedKeyId(storageKey: string): string | undefined {
  const stored = (readStorage(storageKey) ?? "").trim();
  const id = normalizeSttApiKeyId(stored);
  if (stored !== "" && id !== undefined && id !== stored) writeStorage(storageKey, id);
  return id;
}

export const readSttOnlineApiSecretIdFromStorage = () => readNormalizedKeyId(KEYS.apiSecretId);

export function persistSttOnlineApiSecretId(id: string | null | undefined, options: { clearApiSecretId?: boolean } = {}): void {
  if (options.clearApiSecretId) {
    removeStorage(KEYS.apiSecretId);
    return;
  }
  const normalized = normalizeSttApiKeyId(id);
  if (normalized) writeStorage(KEYS.apiSecretId, normalized);
}

export const readSelectedSttOnlineProviderId = () => normalizeSttOnlineProviderId(readStorage(KEYS.selectedProviderId) ?? "");

const storedProviderNeedsSecret = () => providerNeedsApiSecret(readSelectedSttOnlineProviderId());
const secretInMemory = () => (getSttOnlineApiSecretFromMemory() ?? "").trim() !== "";

export function hasSttOnlineApiSecretReference(): boolean {
  if (!storedProviderNeedsSecret()) return true;
  return secretInMemory() || readSttOnlineApiSecretIdFromStorage() !== undefined;
}

const checkStored = singleFlightStoredCheck(readSttOnlineApiSecretIdFromStorage, sttHasStoredApiKey);

export async function ensureSttOnlineApiSecretForSession(): Promise<boolean> {
  if (!storedProviderNeedsSecret() || secretInMemory()) return true;
  return checkStored();
}
