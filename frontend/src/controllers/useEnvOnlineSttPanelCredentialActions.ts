// Saving the online settings with their typed secrets, and clearing every saved online key.
import { useState } from "react";
import { sttDeleteApiKey, sttSaveApiKey } from "../ipc/sttApi";
import {
  clearSttConnectionVerified,
  clearSttOnlineProviderProfileCredentials,
  DEFAULT_STT_API_KEY_ID,
  getSttOnlineProviderDefinition,
  hasSttOnlineApiSecretReference,
  IFLYTEK_STT_API_KEY_ID,
  IFLYTEK_STT_API_SECRET_ID,
  normalizeSttApiKeyId,
  persistExternalSttOnlineRuntimeConfig,
  persistSttOnlineApiSecretId,
  providerNeedsApiSecret,
  readSttOnlineApiKeyIdFromStorage,
  readSttOnlineApiSecretIdFromStorage,
  resolveSttApiKeyIdForProvider,
  resolveSttApiSecretIdForProvider,
  resolveSttOnlineKeyEndpoint,
  setSttOnlineApiKeyInMemory,
  setSttOnlineApiSecretInMemory,
} from "../services/stt/sttOnlineProviderContract";
import { toast } from "../services/ui/toast";
import type { EnvOnlineSttFormFields } from "../services/stt/envOnlineSttPanelDraft";
import type { EnvOnlineSttPanelCore } from "./useEnvOnlineSttPanelPersistence";

export const apiKeyFieldName = (providerId: string) => getSttOnlineProviderDefinition(providerId)?.credentialFieldLabel ?? "API 密钥";

// The key ids an action starts from: the page's saved ones, else the stored ones.
export function nextSavedKeyIds(f: EnvOnlineSttFormFields): { keyId: string | undefined; secretId: string | undefined } {
  return {
    keyId: normalizeSttApiKeyId(f.savedApiKeyId ?? readSttOnlineApiKeyIdFromStorage()),
    secretId: normalizeSttApiKeyId(f.savedApiSecretId ?? readSttOnlineApiSecretIdFromStorage()),
  };
}

export type EnvOnlineSttCredentialActions = {
  saveBusy: boolean;
  saveOnlineStt: () => Promise<boolean>;
  clearSavedApiKey: () => Promise<void>;
};

export function useEnvOnlineSttPanelCredentialActions(core: EnvOnlineSttPanelCore): EnvOnlineSttCredentialActions {
  const [saveBusy, setSaveBusy] = useState(false);

  const saveOnlineStt = async (): Promise<boolean> => {
    core.setLastProbeAvailable(undefined);
    setSaveBusy(true);
    try {
      const f = core.current();
      const providerId = f.olProviderId;
      const needsSecret = providerNeedsApiSecret(providerId);
      let { keyId, secretId } = nextSavedKeyIds(f);
      const typedKey = f.olApiKey.trim();
      const typedSecret = needsSecret ? f.olApiSecret.trim() : "";
      const keyEndpoint = resolveSttOnlineKeyEndpoint(providerId, core.draft().endpoint);
      if (typedKey !== "") {
        keyId = await sttSaveApiKey(typedKey, resolveSttApiKeyIdForProvider(providerId), keyEndpoint);
        clearSttConnectionVerified();
      }
      if (typedSecret !== "") {
        secretId = await sttSaveApiKey(typedSecret, resolveSttApiSecretIdForProvider(providerId), keyEndpoint);
        clearSttConnectionVerified();
      }
      if (!keyId) throw new Error(`请先填写 ${apiKeyFieldName(providerId)}，再点击保存在线配置。`);
      if (needsSecret && !secretId && !hasSttOnlineApiSecretReference()) throw new Error("请先填写 APISecret，再点击保存在线配置。");
      persistExternalSttOnlineRuntimeConfig({ ...core.draft(), apiKeyId: keyId, ...(secretId ? { apiSecretId: secretId } : {}) });
      persistSttOnlineApiSecretId(secretId);
      setSttOnlineApiKeyInMemory(undefined);
      if (typedSecret !== "") setSttOnlineApiSecretInMemory(undefined);
      core.patch({
        savedApiKeyId: keyId,
        savedApiSecretId: secretId,
        ...(typedKey !== "" ? { olApiKey: "" } : {}),
        ...(typedSecret !== "" ? { olApiSecret: "" } : {}),
      });
      core.bumpKeyCheck();
      core.onRuntimeChanged();
      toast.success("已保存，正在探测连接…");
      return true;
    } catch (error) {
      toast.errorFromUnknown(error);
      return false;
    } finally {
      setSaveBusy(false);
    }
  };

  const clearSavedApiKey = async (): Promise<void> => {
    const f = core.current();
    const { keyId, secretId } = nextSavedKeyIds(f);
    if (!keyId && !secretId) return;
    setSaveBusy(true);
    try {
      const providerId = f.olProviderId;
      const ids = [
        DEFAULT_STT_API_KEY_ID,
        IFLYTEK_STT_API_KEY_ID,
        IFLYTEK_STT_API_SECRET_ID,
        resolveSttApiKeyIdForProvider(providerId),
        resolveSttApiSecretIdForProvider(providerId),
        keyId,
        secretId,
      ].filter((id): id is string => Boolean(id));
      for (const id of new Set(ids)) await sttDeleteApiKey(id).catch(() => undefined);
      persistExternalSttOnlineRuntimeConfig(core.draft(), { clearApiKeyId: true, clearApiSecretId: true });
      clearSttOnlineProviderProfileCredentials(providerId);
      persistSttOnlineApiSecretId(undefined, { clearApiSecretId: true });
      core.patch({ savedApiKeyId: undefined, savedApiSecretId: undefined, olApiKey: "", olApiSecret: "" });
      setSttOnlineApiKeyInMemory(undefined);
      setSttOnlineApiSecretInMemory(undefined);
      clearSttConnectionVerified();
      core.setLastProbeAvailable(undefined);
      core.bumpKeyCheck();
      core.onRuntimeChanged();
      toast.success("已清除本地保存的密钥。");
    } catch (error) {
      toast.errorFromUnknown(error);
    } finally {
      setSaveBusy(false);
    }
  };

  return { saveBusy, saveOnlineStt, clearSavedApiKey };
}
