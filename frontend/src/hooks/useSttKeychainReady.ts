// Whether the online secrets the settings name are really in the key store (or in memory).
import { useEffect, useState } from "react";
import { sttHasStoredApiKey } from "../ipc/sttApi";
import {
  getSttOnlineApiKeyFromMemory,
  getSttOnlineApiSecretFromMemory,
  readSttOnlineApiKeyIdFromStorage,
  readSttOnlineApiSecretIdFromStorage,
} from "../services/stt/sttOnlineProviderContract";

const filled = (value: string | undefined) => (value ?? "").trim() !== "";

async function storedOrPresent(inMemory: boolean, keyId: string | undefined): Promise<boolean> {
  if (inMemory || !keyId) return true;
  return sttHasStoredApiKey(keyId).catch(() => false);
}

export async function checkSttKeychainReady(): Promise<boolean> {
  const keyInMemory = filled(getSttOnlineApiKeyFromMemory());
  const secretInMemory = filled(getSttOnlineApiSecretFromMemory());
  const keyId = readSttOnlineApiKeyIdFromStorage();
  const secretId = readSttOnlineApiSecretIdFromStorage();
  if (keyInMemory && (!secretId || secretInMemory)) return true;
  if (!keyId && !secretId) return false;
  const [key, secret] = await Promise.all([storedOrPresent(keyInMemory, keyId), storedOrPresent(secretInMemory, secretId)]);
  return key && secret;
}

export function useSttKeychainReady(refreshCounter: number): { keychainReady: boolean | undefined; checking: boolean } {
  const [state, setState] = useState<{ keychainReady: boolean | undefined; checking: boolean }>({ keychainReady: undefined, checking: true });
  useEffect(() => {
    let live = true;
    setState((s) => ({ ...s, checking: true }));
    void checkSttKeychainReady().then((ready) => {
      if (live) setState({ keychainReady: ready, checking: false });
    });
    return () => {
      live = false;
    };
  }, [refreshCounter]);
  return state;
}
