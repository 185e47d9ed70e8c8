// The engine-bridge stack of the workspace: the bridge controller with its refresh operations,
// the setup wizard's controller, the wake-up before a local run and the local preflight.
import { useCallback, useRef } from "react";
import { isDefaultBundledAsrTarget } from "../config/env";
import { isLocalRuntimeInstallRunning } from "../services/localRuntime/localRuntimeContract";
import { useAsrBridgeController } from "./useAsrBridgeController";
import { useAsrSetupController, type SetupDiagnoseOptions } from "./useAsrSetupController";

export function useProjectAsrBridgeStack() {
  const diagnoseRef = useRef<(options: SetupDiagnoseOptions) => Promise<unknown>>(async () => null);
  const refreshSetupDiagnose = useCallback((options: SetupDiagnoseOptions) => diagnoseRef.current(options), []);
  const asr = useAsrBridgeController({ refreshSetupDiagnose });
  const setup = useAsrSetupController({
    overlay: {
      prepareBusy: asr.prepareBusy,
      prepareCancelling: asr.prepareCancelling,
      prepareWizardDetail: asr.prepareJob.wizardDetail,
      selectedModelReady: asr.presentation.transcribeReady,
      shippedModelSetup: isDefaultBundledAsrTarget(),
    },
    blockReason: asr.presentation.blockReason,
    packaged: asr.packaged,
    selection: () => ({
      selectedHubModelId: asr.catalog.selectedHubModelId,
      catalogStatus: asr.catalog.catalogStatus,
      recognitionLanguage: asr.catalog.recognitionLanguage,
      asyncTranscribeCapable: asr.catalog.asyncTranscribeCapable,
    }),
    refreshAsrHealth: asr.refreshAsrHealth,
    fullRefresh: () => asr.refreshAsrRuntimeInfo(),
    lightRefresh: () => asr.refreshAsrRuntimeInfo({ skipModelCacheScan: true, skipSetupDiagnosis: true }),
    prepareModel: () => asr.prepare.prepareDefaultFunasrModel(),
    copyPresentation: asr.prepare.copyPresentation,
  });
  diagnoseRef.current = setup.refreshSetupDiagnose;
  return {
    asr,
    setup,
    runtimeInstallRunning: isLocalRuntimeInstallRunning(setup.localRuntimeDiagnose?.install.phase),
    refreshAsrHealth: asr.refreshAsrHealth,
    refreshAsrModelCacheInfo: asr.refreshAsrModelCacheInfo,
    softWakeBeforeLocalTranscribe: asr.softWakeBeforeLocalTranscribe,
    localTranscribePreflight: asr.localTranscribePreflight,
  };
}

export type ProjectAsrBridgeStack = ReturnType<typeof useProjectAsrBridgeStack>;
