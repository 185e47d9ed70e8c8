// The engine-bridge controller flattened into the workspace controller's field names.
import type { AsrBridgeController } from "./useAsrBridgeController";

export function projectAsrControllerFields(asr: AsrBridgeController) {
  return {
    asrHealth: asr.health,
    asrHealthDetail: asr.displayDetail,
    asrPresentation: asr.presentation,
    bundledAsrDiag: asr.launchReport,
    asrCaps: asr.caps,
    asrModelCacheInfo: asr.modelCacheInfo,
    asrSupervisor: asr.supervisor,
    sttOnlineBridgeReady: asr.sttOnlineBridgeReady,
    sttOnlineRuntimeEpoch: asr.sttOnlineRuntimeEpoch,
    prepareModelBusy: asr.prepareBusy,
    prepareModelCancelling: asr.prepareCancelling,
    prepareModelProgress: asr.prepareProgress,
    localAsrModelCatalog: asr.catalog,
    refreshAsrHealth: asr.refreshAsrHealth,
    refreshAsrModelCacheInfo: asr.refreshAsrModelCacheInfo,
    retryBundledAsrSidecar: asr.retryBundledAsrSidecar,
    recoverIdleAsrSidecar: asr.recoverIdleAsrSidecar,
    bumpSttOnlineRuntimeChanged: asr.bumpSttOnlineRuntimeChanged,
  };
}

export type ProjectAsrControllerFields = ReturnType<typeof projectAsrControllerFields>;
