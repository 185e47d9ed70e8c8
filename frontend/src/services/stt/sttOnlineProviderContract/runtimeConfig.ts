// Reading, writing and switching the online settings kept in local storage.
import { readStorage, removeStorage, writeStorage } from "../../../utils/safeStorage";
import { readSttOnlineApiKeyIdFromStorage } from "./apiKeyStorage";
import { readSttOnlineApiSecretIdFromStorage } from "./apiSecretStorage";
import { FALLBACK_STT_ONLINE_PROVIDER_ID, getSttOnlineProviderDefinition } from "./catalogue";
import { clearSttConnectionVerified, sttRuntimeConnectionFingerprint } from "./connectionVerified";
import { assertValidEndpoint } from "./endpoint";
import {
  migrateLegacySttOnlineProviderProfiles,
  readSttOnlineProviderProfileSnapshot,
  restoreSttConnectionVerifiedForProvider,
  snapshotSttOnlineProviderProfile,
} from "./providerProfiles";
import {
  asEnabledRecord,
  clampSttOnlineTimeoutMs,
  DEFAULT_TIMEOUT_MS,
  defaultTimeoutMsForProvider,
  isRemovedSttOnlineProviderId,
  normalizeExternalSttOnlineRuntimeConfig,
  normalizeSttOnlineProviderId,
  type ExternalSttOnlineRuntimeConfig,
  type ExternalSttOnlineRuntimeConfigInput,
} from "./runtimeRecord";
import { IFLYTEK_STT_API_KEY_ID, IFLYTEK_STT_API_SECRET_ID, isStaleSttApiKeyIdForProvider, normalizeSttApiKeyId } from "./sttApiKeyIds";
import { STT_ONLINE_PROVIDER_STORAGE_KEYS as KEYS, notifySttOnlineRuntimeChanged } from "./storageKeys";

const IFLYTEK = "iflytek-speed-asr";

const storedText = (key: string) => (readStorage(key) ?? "").trim();

// A time-out text as stored: blank, not a number or not positive gives the stored provider's
// default (30000 for an id the catalogue does not know).
function storedTimeoutMs(raw: string, storedProviderId: string): number {
  const value = raw.trim() === "" ? Number.NaN : Number(raw);
  if (!Number.isFinite(value) || value <= 0) {
    return getSttOnlineProviderDefinition(storedProviderId) ? defaultTimeoutMsForProvider(storedProviderId) : DEFAULT_TIMEOUT_MS;
  }
  return clampSttOnlineTimeoutMs(value);
}

export function readExternalSttOnlineRuntimeConfigFromStorage(): ExternalSttOnlineRuntimeConfig {
  migrateLegacySttOnlineProviderProfiles();
  let storedProviderId = (readStorage(KEYS.selectedProviderId) ?? FALLBACK_STT_ONLINE_PROVIDER_ID).trim();
  if (isRemovedSttOnlineProviderId(storedProviderId)) {
    storedProviderId = normalizeSttOnlineProviderId(storedProviderId);
    writeStorage(KEYS.selectedProviderId, storedProviderId);
    clearSttConnectionVerified();
  }
  const timeoutText = readStorage(KEYS.timeoutMs) ?? "";
  let apiKeyId = readSttOnlineApiKeyIdFromStorage();
  const apiSecretId = readSttOnlineApiSecretIdFromStorage();
  const providerId = getSttOnlineProviderDefinition(storedProviderId) ? storedProviderId : FALLBACK_STT_ONLINE_PROVIDER_ID;
  if (isStaleSttApiKeyIdForProvider(providerId, apiKeyId)) {
    removeStorage(KEYS.apiKeyId);
    clearSttConnectionVerified();
    apiKeyId = undefined;
  }
  const enabled = readStorage(KEYS.enabled);
  return normalizeExternalSttOnlineRuntimeConfig({
    enabled: enabled === "1" || enabled === "true",
    selectedProviderId: providerId,
    endpoint: storedText(KEYS.endpoint),
    appKey: storedText(KEYS.appKey),
    accent: storedText(KEYS.accent),
    apiKeyId,
    ...(providerId === IFLYTEK ? { apiSecretId } : {}),
    timeoutMs: storedTimeoutMs(timeoutText, storedProviderId),
  });
}

export function resolveExternalSttOnlineRuntimeConfig(): ExternalSttOnlineRuntimeConfig {
  return normalizeExternalSttOnlineRuntimeConfig(readExternalSttOnlineRuntimeConfigFromStorage());
}

const storedFingerprint = () => sttRuntimeConnectionFingerprint(asEnabledRecord(readExternalSttOnlineRuntimeConfigFromStorage()));

function writeOptional(key: string, value: string | undefined): void {
  if (value) writeStorage(key, value);
  else removeStorage(key);
}

export type PersistSttOnlineOptions = { clearApiKeyId?: boolean; clearApiSecretId?: boolean };

export function persistExternalSttOnlineRuntimeConfig(
  record: ExternalSttOnlineRuntimeConfigInput,
  options: PersistSttOnlineOptions = {},
): ExternalSttOnlineRuntimeConfig {
  assertValidEndpoint(record.endpoint);
  const before = storedFingerprint();
  const n = normalizeExternalSttOnlineRuntimeConfig(record);
  const iflytek = n.selectedProviderId === IFLYTEK;
  writeStorage(KEYS.enabled, n.enabled ? "true" : "false");
  writeStorage(KEYS.selectedProviderId, n.selectedProviderId);
  writeOptional(KEYS.endpoint, n.endpoint);
  writeOptional(KEYS.appKey, n.appKey);
  writeOptional(KEYS.accent, iflytek ? (n.accent ?? "mandarin") : undefined);
  writeStorage(KEYS.timeoutMs, String(n.timeoutMs));
  if (options.clearApiKeyId) removeStorage(KEYS.apiKeyId);
  else if ("apiKeyId" in record && n.apiKeyId) writeStorage(KEYS.apiKeyId, n.apiKeyId);
  if (options.clearApiSecretId || !iflytek) removeStorage(KEYS.apiSecretId);
  else if ("apiSecretId" in record && n.apiSecretId) writeStorage(KEYS.apiSecretId, n.apiSecretId);
  if (sttRuntimeConnectionFingerprint({ ...n, enabled: true }) !== before) clearSttConnectionVerified();
  else notifySttOnlineRuntimeChanged();
  snapshotSttOnlineProviderProfile(n.selectedProviderId, n);
  return n;
}

// The settings a provider comes back with: its profile, with key ids that fit it.
function activeRecordFromProfile(to: string): ExternalSttOnlineRuntimeConfig {
  const profile = readSttOnlineProviderProfileSnapshot(to);
  let apiKeyId = normalizeSttApiKeyId(profile?.apiKeyId);
  if (isStaleSttApiKeyIdForProvider(to, apiKeyId)) apiKeyId = undefined;
  let apiSecretId: string | undefined;
  if (to === IFLYTEK && profile) {
    apiKeyId ??= IFLYTEK_STT_API_KEY_ID;
    apiSecretId = normalizeSttApiKeyId(profile.apiSecretId);
    if (isStaleSttApiKeyIdForProvider(to, apiSecretId)) apiSecretId = undefined;
    apiSecretId ??= IFLYTEK_STT_API_SECRET_ID;
  }
  return normalizeExternalSttOnlineRuntimeConfig({
    enabled: true,
    selectedProviderId: to,
    timeoutMs: profile?.timeoutMs ?? defaultTimeoutMsForProvider(to),
    endpoint: profile?.endpoint,
    appKey: profile?.appKey,
    accent: profile?.accent,
    apiKeyId,
    apiSecretId,
  });
}

export function switchSttOnlineProviderActive(from: string, to: string, outgoingDraft: ExternalSttOnlineRuntimeConfigInput): ExternalSttOnlineRuntimeConfig {
  migrateLegacySttOnlineProviderProfiles();
  snapshotSttOnlineProviderProfile(from, outgoingDraft);
  const active = activeRecordFromProfile(to);
  const persisted = persistExternalSttOnlineRuntimeConfig(active);
  restoreSttConnectionVerifiedForProvider(to, persisted);
  return persisted;
}
