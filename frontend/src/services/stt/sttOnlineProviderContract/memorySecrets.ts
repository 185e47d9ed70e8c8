// The online secrets of this session, in memory only: a typed key waiting to be stored. Stored
// keys never come back to the page; probes and runs name them by id.
import { notifySttOnlineRuntimeChanged } from "./storageKeys";

const session: { apiKey?: string; apiSecret?: string } = {};

function setMember(name: "apiKey" | "apiSecret", value: string | null | undefined): void {
  const trimmed = (value ?? "").trim();
  if (trimmed === "") delete session[name];
  else session[name] = trimmed;
  notifySttOnlineRuntimeChanged();
}

export const setSttOnlineApiKeyInMemory = (value: string | null | undefined) => setMember("apiKey", value);
export const setSttOnlineApiSecretInMemory = (value: string | null | undefined) => setMember("apiSecret", value);
export const getSttOnlineApiKeyFromMemory = (): string | undefined => session.apiKey;
export const getSttOnlineApiSecretFromMemory = (): string | undefined => session.apiSecret;
