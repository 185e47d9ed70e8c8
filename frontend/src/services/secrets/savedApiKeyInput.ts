// The API-key field of the online and LLM settings: a mask stands in for a stored key.

export const SAVED_API_KEY_MASK = "•".repeat(24);

export type SavedKeyInputState = { typed: string; savedKeyId: string | null | undefined; keyStoreReady: boolean };

const hasSavedId = (id: string | null | undefined) => (id ?? "").trim() !== "";

export function isSavedApiKeyMaskDisplayed({ typed, savedKeyId, keyStoreReady }: SavedKeyInputState): boolean {
  return typed === "" && hasSavedId(savedKeyId) && keyStoreReady;
}

export function resolveSavedApiKeyInputDisplay(state: SavedKeyInputState): string {
  if (state.typed !== "") return state.typed;
  return isSavedApiKeyMaskDisplayed(state) ? SAVED_API_KEY_MASK : "";
}

export function normalizeSavedApiKeyInputChange(value: string, maskShowing: boolean): string {
  if (!maskShowing) return value;
  if (value === "" || value === SAVED_API_KEY_MASK) return "";
  return value.replaceAll("•", "");
}

export function shouldClearSavedKeyFromMaskInput(value: string, maskShowing: boolean): boolean {
  return maskShowing && normalizeSavedApiKeyInputChange(value, maskShowing) === "";
}

// The one-line key status of the LLM and online pages; `present` is unknown while the check runs.
export function localSecretStoreReferenceMessage(keyId: string | null | undefined, present: boolean | null): string {
  const id = (keyId ?? "").trim();
  if (id === "") return "未保存密钥。";
  if (present === null) return `检查密钥（${id}）…`;
  return present ? `已保存（${id}）；留空即用。` : `未找到密钥（${id}），请重新保存。`;
}
