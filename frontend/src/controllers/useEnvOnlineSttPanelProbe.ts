// "探测连接" on the online settings page: store what was typed (for the host it is meant for),
// probe with the stored secrets, and mark the settings verified when the service answers.
import { useState } from "react";
import { sttSaveApiKey } from "../ipc/sttApi";
import {
  formatSttProbeFailureMessage,
  hasSttOnlineApiKeyReference,
  hasSttOnlineApiSecretReference,
  markSttConnectionVerified,
  normalizeExternalSttOnlineRuntimeConfig,
  persistExternalSttOnlineRuntimeConfig,
  persistSttOnlineApiSecretId,
  probeExternalSttOnlineHealth,
  providerNeedsApiSecret,
  resolveSttApiKeyIdForProvider,
  resolveSttApiSecretIdForProvider,
  resolveSttOnlineKeyEndpoint,
  setSttOnlineApiKeyInMemory,
  setSttOnlineApiSecretInMemory,
  syncSttOnlineProviderProfileFromActive,
  type ExternalSttOnlineRuntimeConfig,
} from "../services/stt/sttOnlineProviderContract";
import { toast } from "../services/ui/toast";
import { waitMinVisibleBusy } from "../utils/minVisibleBusy";
import { apiKeyFieldName, nextSavedKeyIds } from "./useEnvOnlineSttPanelCredentialActions";
import type { EnvOnlineSttPanelCore } from "./useEnvOnlineSttPanelPersistence";

export function useEnvOnlineSttPanelProbe(core: EnvOnlineSttPanelCore): { probeBusy: boolean; probeOnlineStt: (preferPersistedCredentials: boolean) => Promise<void> } {
  const [probeBusy, setProbeBusy] = useState(false);

  // Typed secrets go to the key store before the probe; the record probed names their ids.
  async function storeTypedAndBuildRecord(preferPersisted: boolean): Promise<ExternalSttOnlineRuntimeConfig> {
    const f = core.current();
    const providerId = f.olProviderId;
    const typedKey = preferPersisted ? "" : f.olApiKey.trim();
    const typedSecret = preferPersisted || !providerNeedsApiSecret(providerId) ? "" : f.olApiSecret.trim();
    let { keyId, secretId } = nextSavedKeyIds(f);
    const keyEndpoint = resolveSttOnlineKeyEndpoint(providerId, core.draft().endpoint);
    if (typedKey !== "") {
      keyId = (await sttSaveApiKey(typedKey, resolveSttApiKeyIdForProvider(providerId), keyEndpoint)) || resolveSttApiKeyIdForProvider(providerId);
      core.patch({ savedApiKeyId: keyId, olApiKey: "" });
    }
    if (!keyId && !hasSttOnlineApiKeyReference()) throw new Error(`请先填写 ${apiKeyFieldName(providerId)}，再点击探测连接。`);
    if (providerNeedsApiSecret(providerId)) {
      if (typedSecret !== "") {
        secretId =
          (await sttSaveApiKey(typedSecret, resolveSttApiSecretIdForProvider(providerId), keyEndpoint)) || resolveSttApiSecretIdForProvider(providerId);
        persistSttOnlineApiSecretId(secretId);
        core.patch({ savedApiSecretId: secretId, olApiSecret: "" });
      } else if (!hasSttOnlineApiSecretReference()) {
        throw new Error("请先填写 APISecret，再点击探测连接。");
      }
    }
    const draft = core.draft();
    const record = normalizeExternalSttOnlineRuntimeConfig({
      ...draft,
      apiKeyId: keyId ?? resolveSttApiKeyIdForProvider(providerId),
      apiSecretId: secretId ?? resolveSttApiSecretIdForProvider(providerId),
    });
    return draft.endpoint ? { ...record, endpoint: draft.endpoint } : record;
  }

  const probeOnlineStt = async (preferPersistedCredentials: boolean): Promise<void> => {
    const startedAt = Date.now();
    setProbeBusy(true);
    try {
      const record = await storeTypedAndBuildRecord(preferPersistedCredentials);
      const result = await probeExternalSttOnlineHealth({ runtimeConfig: record });
      core.setLastProbeAvailable(result.available);
      if (result.available) {
        const persisted = persistExternalSttOnlineRuntimeConfig(record);
        markSttConnectionVerified(persisted);
        syncSttOnlineProviderProfileFromActive(persisted);
        core.patch({ savedApiKeyId: persisted.apiKeyId, savedApiSecretId: persisted.apiSecretId });
        setSttOnlineApiKeyInMemory(undefined);
        setSttOnlineApiSecretInMemory(undefined);
        core.bumpKeyCheck();
        toast.success(`在线 STT 可达（约 ${result.latencyMs ?? "?"} ms）`);
      } else {
        toast.error(formatSttProbeFailureMessage(result));
      }
      core.onRuntimeChanged();
    } catch (error) {
      core.setLastProbeAvailable(false);
      toast.errorFromUnknown(error);
    } finally {
      await waitMinVisibleBusy(startedAt);
      setProbeBusy(false);
    }
  };

  return { probeBusy, probeOnlineStt };
}
