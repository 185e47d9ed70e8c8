// The online settings page's fields as one record, reloaded from storage when the page opens
// and switched along with the provider.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  ensureSttOnlineApiKeyForSession,
  ensureSttOnlineApiSecretForSession,
  setSttOnlineApiKeyInMemory,
  setSttOnlineApiSecretInMemory,
  switchSttOnlineProviderActive,
  type ExternalSttOnlineRuntimeConfig,
} from "../services/stt/sttOnlineProviderContract";
import { buildOnlineSttDraftRuntimeConfig, formFieldsFromRecord, readInitialOnlineSttFormFields, type EnvOnlineSttFormFields } from "../services/stt/envOnlineSttPanelDraft";

export type EnvOnlineSttPanelCore = {
  fields: EnvOnlineSttFormFields;
  // The latest fields, also between a patch and the next render.
  current: () => EnvOnlineSttFormFields;
  patch: (change: Partial<EnvOnlineSttFormFields>) => void;
  draft: () => ExternalSttOnlineRuntimeConfig;
  lastProbeAvailable: boolean | undefined;
  setLastProbeAvailable: (value: boolean | undefined) => void;
  keyCheckCounter: number;
  bumpKeyCheck: () => void;
  onRuntimeChanged: () => void;
};

export function useEnvOnlineSttPanelCore(onRuntimeChanged: () => void): EnvOnlineSttPanelCore {
  const [fields, setFields] = useState(readInitialOnlineSttFormFields);
  const latest = useRef(fields);
  const [lastProbeAvailable, setLastProbeAvailable] = useState<boolean | undefined>(undefined);
  const [keyCheckCounter, setKeyCheckCounter] = useState(0);
  const patch = useCallback((change: Partial<EnvOnlineSttFormFields>) => {
    latest.current = { ...latest.current, ...change };
    setFields(latest.current);
  }, []);
  const bumpKeyCheck = useCallback(() => setKeyCheckCounter((n) => n + 1), []);
  return {
    fields,
    current: () => latest.current,
    patch,
    draft: () => buildOnlineSttDraftRuntimeConfig(latest.current),
    lastProbeAvailable,
    setLastProbeAvailable,
    keyCheckCounter,
    bumpKeyCheck,
    onRuntimeChanged,
  };
}

export function useEnvOnlineSttPanelPersistence(core: EnvOnlineSttPanelCore): { onProviderChange: (id: string) => void } {
  const { patch, bumpKeyCheck } = core;
  useEffect(() => {
    let live = true;
    patch(readInitialOnlineSttFormFields());
    void Promise.all([ensureSttOnlineApiKeyForSession(), ensureSttOnlineApiSecretForSession()]).then(() => {
      if (live) bumpKeyCheck();
    });
    return () => {
      live = false;
    };
  }, [patch, bumpKeyCheck]);

  const onProviderChange = (id: string) => {
    const f = core.current();
    if (id === f.olProviderId) return;
    setSttOnlineApiKeyInMemory(undefined);
    setSttOnlineApiSecretInMemory(undefined);
    core.setLastProbeAvailable(undefined);
    const outgoing = { ...core.draft(), apiKeyId: f.savedApiKeyId, apiSecretId: f.savedApiSecretId };
    const active = switchSttOnlineProviderActive(f.olProviderId, id, outgoing);
    patch(formFieldsFromRecord(active));
    bumpKeyCheck();
    core.onRuntimeChanged();
  };
  return { onProviderChange };
}
