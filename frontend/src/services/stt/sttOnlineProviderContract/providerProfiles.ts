// One saved profile per provider, so that switching providers brings back what was typed
// for each (identifiers, key ids, time-out and whether those settings were verified).
import { readStorage, readStorageJson, removeStorage, writeStorage } from "../../../utils/safeStorage";
import { getSttOnlineProviderDefinition } from "./catalogue";
import { readStoredSttConnectionFingerprint, sttRuntimeConnectionFingerprint } from "./connectionVerified";
import { asEnabledRecord, type ExternalSttOnlineRuntimeConfigInput } from "./runtimeRecord";
import { normalizeSttApiKeyId } from "./sttApiKeyIds";
import { STT_ONLINE_PROVIDER_STORAGE_KEYS as KEYS } from "./storageKeys";

export type SttOnlineProviderProfileSnapshot = {
  endpoint?: string;
  appKey?: string;
  apiKeyId?: string;
  apiSecretId?: string;
  accent?: string;
  timeoutMs?: number;
  connectionVerifiedFingerprint?: string;
};

type ProfileMap = Record<string, SttOnlineProviderProfileSnapshot>;

const IFLYTEK = "iflytek-speed-asr";

function readProfileMap(): ProfileMap {
  const value = readStorageJson(KEYS.providerProfiles);
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as ProfileMap) : {};
}

const writeProfileMap = (map: ProfileMap) => writeStorage(KEYS.providerProfiles, JSON.stringify(map));

const trimmed = (key: string) => {
  const value = (readStorage(key) ?? "").trim();
  return value === "" ? undefined : value;
};

// Settings kept only in the flat keys (from before profiles existed) become the stored
// provider's profile.
export function migrateLegacySttOnlineProviderProfiles(): void {
  if (Object.keys(readProfileMap()).length > 0) return;
  const providerId = (readStorage(KEYS.selectedProviderId) ?? "").trim();
  if (!getSttOnlineProviderDefinition(providerId)) return;
  const timeoutText = (readStorage(KEYS.timeoutMs) ?? "").trim();
  const timeout = timeoutText === "" ? Number.NaN : Number(timeoutText);
  const snapshot: SttOnlineProviderProfileSnapshot = {
    endpoint: trimmed(KEYS.endpoint),
    appKey: trimmed(KEYS.appKey),
    accent: trimmed(KEYS.accent),
    apiKeyId: normalizeSttApiKeyId(readStorage(KEYS.apiKeyId)),
    apiSecretId: providerId === IFLYTEK ? normalizeSttApiKeyId(readStorage(KEYS.apiSecretId)) : undefined,
    timeoutMs: Number.isFinite(timeout) ? timeout : undefined,
    connectionVerifiedFingerprint: readStoredSttConnectionFingerprint() ?? undefined,
  };
  const present = Object.fromEntries(Object.entries(snapshot).filter(([, v]) => v !== undefined));
  if (Object.keys(present).length === 0) return;
  writeProfileMap({ [providerId]: present });
}

export function readSttOnlineProviderProfileSnapshot(id: string): SttOnlineProviderProfileSnapshot | undefined {
  const profile = readProfileMap()[id];
  return profile !== null && typeof profile === "object" && !Array.isArray(profile) ? profile : undefined;
}

export function snapshotSttOnlineProviderProfile(id: string, draft: ExternalSttOnlineRuntimeConfigInput): void {
  migrateLegacySttOnlineProviderProfiles();
  const record = asEnabledRecord({ ...draft, selectedProviderId: id });
  const fingerprint = sttRuntimeConnectionFingerprint(record);
  const map = readProfileMap();
  const verified = readStoredSttConnectionFingerprint() === fingerprint || map[id]?.connectionVerifiedFingerprint === fingerprint;
  const snapshot: SttOnlineProviderProfileSnapshot = {
    ...(record.endpoint ? { endpoint: record.endpoint } : {}),
    ...(record.appKey ? { appKey: record.appKey } : {}),
    ...(record.apiKeyId ? { apiKeyId: record.apiKeyId } : {}),
    ...(record.accent ? { accent: record.accent } : {}),
    ...(id === IFLYTEK && record.apiSecretId ? { apiSecretId: record.apiSecretId } : {}),
    timeoutMs: record.timeoutMs,
    ...(verified ? { connectionVerifiedFingerprint: fingerprint } : {}),
  };
  writeProfileMap({ ...map, [id]: snapshot });
}

export function syncSttOnlineProviderProfileFromActive(record: ExternalSttOnlineRuntimeConfigInput & { selectedProviderId: string }): void {
  snapshotSttOnlineProviderProfile(record.selectedProviderId, record);
}

// The verified mark follows the profile when its settings are the ones that were verified.
export function restoreSttConnectionVerifiedForProvider(id: string, record: ExternalSttOnlineRuntimeConfigInput): void {
  const fingerprint = sttRuntimeConnectionFingerprint(asEnabledRecord({ ...record, selectedProviderId: id }));
  if (readSttOnlineProviderProfileSnapshot(id)?.connectionVerifiedFingerprint === fingerprint) {
    writeStorage(KEYS.connectionVerifiedFingerprint, fingerprint);
  } else {
    removeStorage(KEYS.connectionVerifiedFingerprint);
  }
}

export function clearSttOnlineProviderProfileCredentials(id: string): void {
  const map = readProfileMap();
  const profile = map[id];
  if (!profile || typeof profile !== "object") return;
  const { apiKeyId: _k, apiSecretId: _s, connectionVerifiedFingerprint: _f, ...rest } = profile;
  writeProfileMap({ ...map, [id]: rest });
}
