// The key line of the online settings page.
import { localSecretStoreReferenceMessage } from "../secrets/savedApiKeyInput";
import { normalizeSttApiKeyId } from "./sttOnlineProviderContract/sttApiKeyIds";

export function sttKeychainReferenceMessage(keyId: string | null | undefined, present: boolean | undefined): string {
  return localSecretStoreReferenceMessage(normalizeSttApiKeyId(keyId), present ?? null);
}
