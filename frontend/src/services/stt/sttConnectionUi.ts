// The key line of the online settings page.
import { localSecretStoreReferenceMessage } from "../secrets/savedApiKeyInput";
import { sttOnlineProviderEndpointUserConfigurable } from "./sttOnlineProviderContract/presetEndpoints";
import { normalizeSttApiKeyId } from "./sttOnlineProviderContract/sttApiKeyIds";

// The backend sends a key saved without an endpoint (by an earlier version) to no custom
// endpoint until it is saved again.
const CUSTOM_ENDPOINT_RESAVE_NOTE = "旧版本保存的密钥未记录端点，须重新填写并保存后才会用于自定义端点。";

export function sttKeychainReferenceMessage(keyId: string | null | undefined, present: boolean | undefined, providerId: string): string {
  const line = localSecretStoreReferenceMessage(normalizeSttApiKeyId(keyId), present ?? null);
  return present && sttOnlineProviderEndpointUserConfigurable(providerId) ? `${line}${CUSTOM_ENDPOINT_RESAVE_NOTE}` : line;
}
