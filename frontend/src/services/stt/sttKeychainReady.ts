// Whether the online secrets the settings name are really in the key store (or in memory), with
// the last answer kept per set of key ids for status texts that cannot wait for the check.
import { sttHasStoredApiKey } from "../../ipc/sttApi";
import { getSttOnlineApiKeyFromMemory, getSttOnlineApiSecretFromMemory } from "./sttOnlineProviderContract/memorySecrets";
import { readSttOnlineApiKeyIdFromStorage } from "./sttOnlineProviderContract/apiKeyStorage";
import { readSttOnlineApiSecretIdFromStorage } from "./sttOnlineProviderContract/apiSecretStorage";
import { notifySttOnlineRuntimeChanged } from "./sttOnlineProviderContract/storageKeys";

const filled = (value: string | undefined) => (value ?? "").trim() !== "";

function currentInputs() {
  return {
    keyInMemory: filled(getSttOnlineApiKeyFromMemory()),
    secretInMemory: filled(getSttOnlineApiSecretFromMemory()),
    keyId: readSttOnlineApiKeyIdFromStorage(),
    secretId: readSttOnlineApiSecretIdFromStorage(),
  };
}

const inputsKey = (i: ReturnType<typeof currentInputs>) => JSON.stringify(i);

async function storedOrPresent(inMemory: boolean, keyId: string | undefined): Promise<boolean> {
  if (inMemory || !keyId) return true;
  return sttHasStoredApiKey(keyId).catch(() => false);
}

let last: { key: string; ready: boolean } | undefined;
let pendingKey: string | undefined;

export async function checkSttKeychainReady(): Promise<boolean> {
  const inputs = currentInputs();
  const { keyInMemory, secretInMemory, keyId, secretId } = inputs;
  let ready: boolean;
  if (keyInMemory && (!secretId || secretInMemory)) ready = true;
  else if (!keyId && !secretId) ready = false;
  else {
    const [key, secret] = await Promise.all([storedOrPresent(keyInMemory, keyId), storedOrPresent(secretInMemory, secretId)]);
    ready = key && secret;
  }
  last = { key: inputsKey(inputs), ready };
  return ready;
}

// The last answer for the current key ids; none (and a check started, announced as a runtime
// change when it ends) while it is unknown.
export function cachedSttKeychainReady(): boolean | undefined {
  const key = inputsKey(currentInputs());
  if (last?.key === key) return last.ready;
  if (pendingKey !== key) {
    pendingKey = key;
    void checkSttKeychainReady().then(() => {
      pendingKey = undefined;
      notifySttOnlineRuntimeChanged();
    });
  }
  return undefined;
}

export function forgetSttKeychainReady(): void {
  last = undefined;
  pendingKey = undefined;
}
