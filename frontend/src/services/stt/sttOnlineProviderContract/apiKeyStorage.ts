// The key id of the API key and loading the key into memory for the session.
import { sttReadApiKey } from "../../../ipc/sttApi";
import { readNormalizedKeyId } from "./apiSecretStorage";
import { getSttOnlineApiKeyFromMemory, setSttOnlineApiKeyInMemory } from "./memorySecrets";
import { singleFlightSecretLoad } from "./sessionSecretLoad";
import { STT_ONLINE_PROVIDER_STORAGE_KEYS as KEYS } from "./storageKeys";

export const readSttOnlineApiKeyIdFromStorage = () => readNormalizedKeyId(KEYS.apiKeyId);

const keyInMemory = () => (getSttOnlineApiKeyFromMemory() ?? "").trim() !== "";

export function hasSttOnlineApiKeyReference(): boolean {
  return keyInMemory() || readSttOnlineApiKeyIdFromStorage() !== undefined;
}

const loadKey = singleFlightSecretLoad(readSttOnlineApiKeyIdFromStorage, sttReadApiKey, setSttOnlineApiKeyInMemory);

export async function ensureSttOnlineApiKeyForSession(): Promise<boolean> {
  return keyInMemory() ? true : loadKey();
}
