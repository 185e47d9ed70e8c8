// The key id of the API key and whether the key store holds it.
import { sttHasStoredApiKey } from "../../../ipc/sttApi";
import { readNormalizedKeyId } from "./apiSecretStorage";
import { getSttOnlineApiKeyFromMemory } from "./memorySecrets";
import { singleFlightStoredCheck } from "./sessionSecretLoad";
import { STT_ONLINE_PROVIDER_STORAGE_KEYS as KEYS } from "./storageKeys";

export const readSttOnlineApiKeyIdFromStorage = () => readNormalizedKeyId(KEYS.apiKeyId);

const keyInMemory = () => (getSttOnlineApiKeyFromMemory() ?? "").trim() !== "";

export function hasSttOnlineApiKeyReference(): boolean {
  return keyInMemory() || readSttOnlineApiKeyIdFromStorage() !== undefined;
}

const checkStored = singleFlightStoredCheck(readSttOnlineApiKeyIdFromStorage, sttHasStoredApiKey);

// A key typed this session, or one in the key store under the stored id.
export async function ensureSttOnlineApiKeyForSession(): Promise<boolean> {
  return keyInMemory() ? true : checkStored();
}
