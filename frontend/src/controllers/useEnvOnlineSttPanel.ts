// Everything the online settings page shows and does.
import { buildOnlineSttEnvPresentation, type OnlineSttEnvPresentation } from "../services/stt/sttOnlineProviderContract";
import { buildOnlineSttEnvPresentationInputFromStorage } from "../services/stt/onlineSttEnvPresentationInput";
import { useEnvOnlineSttPanelCredentialActions } from "./useEnvOnlineSttPanelCredentialActions";
import { useEnvOnlineSttPanelCore, useEnvOnlineSttPanelPersistence, type EnvOnlineSttPanelCore } from "./useEnvOnlineSttPanelPersistence";
import { useEnvOnlineSttPanelProbe } from "./useEnvOnlineSttPanelProbe";
import { useOnlineSttEventCount } from "./useOnlineSttTopBarPresentation";
import { useSttKeychainReady } from "./useSttKeychainReady";

export type EnvOnlineSttPanelController = {
  core: EnvOnlineSttPanelCore;
  formBusy: boolean;
  saveBusy: boolean;
  probeBusy: boolean;
  keychainReady: boolean | undefined;
  presentation: OnlineSttEnvPresentation;
  onProviderChange: (id: string) => void;
  saveAndProbe: () => Promise<void>;
  clearSavedApiKey: () => Promise<void>;
  probe: () => Promise<void>;
};

export function useEnvOnlineSttPanel(busy: boolean, onRuntimeChanged: () => void): EnvOnlineSttPanelController {
  const core = useEnvOnlineSttPanelCore(onRuntimeChanged);
  const { onProviderChange } = useEnvOnlineSttPanelPersistence(core);
  const { saveBusy, saveOnlineStt, clearSavedApiKey } = useEnvOnlineSttPanelCredentialActions(core);
  const { probeBusy, probeOnlineStt } = useEnvOnlineSttPanelProbe(core);
  const { keychainReady: ready, checking } = useSttKeychainReady(core.keyCheckCounter);
  const keychainReady = checking ? undefined : ready;
  // Stored settings change under the page (saves, probes, switches): the banner follows them.
  useOnlineSttEventCount();
  const presentation = buildOnlineSttEnvPresentation(
    buildOnlineSttEnvPresentationInputFromStorage({
      hasTypedApiKey: core.fields.olApiKey.trim() !== "",
      keychainReady,
      lastProbeAvailable: core.lastProbeAvailable,
    }),
  );
  return {
    core,
    formBusy: busy || saveBusy || probeBusy,
    saveBusy,
    probeBusy,
    keychainReady,
    presentation,
    onProviderChange,
    saveAndProbe: async () => {
      if (await saveOnlineStt()) await probeOnlineStt(true);
    },
    clearSavedApiKey,
    probe: () => probeOnlineStt(false),
  };
}
