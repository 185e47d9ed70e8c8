// The engine-bridge and setup controllers flattened into the workspace controller's field names.
import type { AsrBridgeController } from "./useAsrBridgeController";
import type { AsrSetupController } from "./useAsrSetupController";

export function projectAsrControllerFields(asr: AsrBridgeController, setup: AsrSetupController) {
  return {
    ...setup,
    asrHealth: asr.health,
    asrHealthDetail: asr.displayDetail,
    asrPresentation: asr.presentation,
    bundledAsrDiag: asr.launchReport,
    asrCaps: asr.caps,
    asrKnownCaps: asr.knownCaps,
    asrModelCacheInfo: asr.modelCacheInfo,
    asrSupervisor: asr.supervisor,
    sttOnlineBridgeReady: asr.sttOnlineBridgeReady,
    sttOnlineRuntimeEpoch: asr.sttOnlineRuntimeEpoch,
    prepareModelBusy: asr.prepareBusy,
    prepareModelCancelling: asr.prepareCancelling,
    prepareModelProgress: asr.prepareProgress,
    prepareModelFailure: asr.prepare.prepareModelFailure,
    funasrInstallMessage: asr.prepare.funasrInstallMessage,
    prepareJobPresentation: asr.prepareJob,
    prepareDefaultFunasrModel: asr.prepare.prepareDefaultFunasrModel,
    cancelPrepareModel: asr.prepare.cancelPrepareModel,
    asrPackaged: asr.packaged,
    localAsrModelCatalog: asr.catalog,
    refreshAsrHealth: asr.refreshAsrHealth,
    refreshAsrModelCacheInfo: asr.refreshAsrModelCacheInfo,
    refreshAsrRuntimeInfo: asr.refreshAsrRuntimeInfo,
    retryBundledAsrSidecar: asr.retryBundledAsrSidecar,
    recoverIdleAsrSidecar: asr.recoverIdleAsrSidecar,
    bumpSttOnlineRuntimeChanged: asr.bumpSttOnlineRuntimeChanged,
  };
}

export type ProjectAsrControllerFields = ReturnType<typeof projectAsrControllerFields>;
