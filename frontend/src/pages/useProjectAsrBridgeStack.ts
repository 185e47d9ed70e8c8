// The engine-bridge stack of the workspace: the bridge controller with its refresh operations,
// the wake-up before a local run and the local preflight.
import { useAsrBridgeController } from "./useAsrBridgeController";

export function useProjectAsrBridgeStack() {
  const asr = useAsrBridgeController();
  return {
    asr,
    runtimeInstallRunning: false,
    refreshAsrHealth: asr.refreshAsrHealth,
    refreshAsrModelCacheInfo: asr.refreshAsrModelCacheInfo,
    softWakeBeforeLocalTranscribe: asr.softWakeBeforeLocalTranscribe,
    localTranscribePreflight: asr.localTranscribePreflight,
  };
}

export type ProjectAsrBridgeStack = ReturnType<typeof useProjectAsrBridgeStack>;
