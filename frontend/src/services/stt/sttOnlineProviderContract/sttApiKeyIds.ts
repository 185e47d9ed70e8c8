// The key ids under which the backend key store keeps the online secrets.
import { SECRET_KEY_PREFIX } from "./catalogue";

export const DEFAULT_STT_API_KEY_ID = "default";
export const IFLYTEK_STT_API_KEY_ID = "iflytek-api-key";
export const IFLYTEK_STT_API_SECRET_ID = "iflytek-api-secret";

const IFLYTEK = "iflytek-speed-asr";
const MAX_KEY_ID_LENGTH = 48;

export function resolveSttApiKeyIdForProvider(providerId: string): string {
  return providerId === IFLYTEK ? IFLYTEK_STT_API_KEY_ID : DEFAULT_STT_API_KEY_ID;
}

export function resolveSttApiSecretIdForProvider(providerId: string): string | undefined {
  return providerId === IFLYTEK ? IFLYTEK_STT_API_SECRET_ID : undefined;
}

// A text that cannot be a key id: most likely a secret typed into the wrong place.
export function isCorruptSttApiKeyId(raw: string): boolean {
  const id = raw.trim();
  if (id === "") return false;
  return id.startsWith(SECRET_KEY_PREFIX) || id.startsWith("Bearer ") || id.length > MAX_KEY_ID_LENGTH || !/^[A-Za-z0-9_-]+$/.test(id);
}

export function normalizeSttApiKeyId(raw: string | null | undefined): string | undefined {
  const id = (raw ?? "").trim();
  if (id === "") return undefined;
  return isCorruptSttApiKeyId(id) ? DEFAULT_STT_API_KEY_ID : id;
}

// A key id that belongs to the other kind of provider (iFlytek versus the rest).
export function isStaleSttApiKeyIdForProvider(providerId: string, keyId: string | null | undefined): boolean {
  const id = (keyId ?? "").trim();
  if (id === "") return false;
  if (id === DEFAULT_STT_API_KEY_ID) return providerId === IFLYTEK;
  if (id === IFLYTEK_STT_API_KEY_ID) return providerId !== IFLYTEK;
  return false;
}
