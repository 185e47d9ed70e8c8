// The one controller object the workspace views read: the lifecycle fields, the engine-bridge
// fields and the engine presentation kept steady while a transcription runs.
import { useRef } from "react";
import { isTranscribeBusyReason } from "../services/asr/transcribeBusy";
import { runtimeInstallBusyPresentation, stabilizeAsrPresentationDuringTranscribe, type AsrEnvPresentation } from "../services/asr/asrEnvPresentation";
import { lastAsrHealthResult } from "../services/asr/asrHealthResult";
import { isDefaultBundledAsrTarget } from "../config/env";
import { bumpLlmRuntimeEpoch, detectLocalLlmIfConfigured } from "../services/llm/llmEnvRuntimeStore";
import { projectAsrControllerFields, type ProjectAsrControllerFields } from "./projectAsrControllerFields";
import { projectLifecycleControllerFields, type ProjectLifecycleControllerFields } from "./projectLifecycleFields";
import { useAsrModelUnloadOnFileSwitch } from "./useAsrModelUnloadOnFileSwitch";
import { useLlmEnvRuntimeRevision, useLlmRuntimeEpoch } from "./useLlmEnvStatus";
import { usePostTranscribeStageBController, type PostTranscribeStageBController } from "./usePostTranscribeStageBController";
import { useEnvironmentCapabilitySync } from "./useEnvironmentCapabilitySync";
import { useProjectAsrBridgeStack } from "./useProjectAsrBridgeStack";
import { useProjectLifecycleWiring } from "./useProjectLifecycleWiring";
import { useWorkspaceTranscription, type WorkspaceTranscription } from "./useWorkspaceTranscription";

export type ProjectControllerApi = ProjectLifecycleControllerFields &
  ProjectAsrControllerFields &
  WorkspaceTranscription & { asrPresentation: AsrEnvPresentation; stageB: PostTranscribeStageBController };

export function useProjectLifecycleController() {
  return useProjectLifecycleWiring();
}

export function useProjectController(): ProjectControllerApi {
  const stack = useProjectAsrBridgeStack();
  const { asr, setup } = stack;
  const { transcriptionInputs, ...lifecycle } = useProjectLifecycleController();
  const transcribing = isTranscribeBusyReason(lifecycle.busyReason);
  const batchRunning = lifecycle.busyReason === "batch_transcribe";

  useAsrModelUnloadOnFileSwitch({
    fileId: lifecycle.currentFileId,
    busy: lifecycle.busy,
    batchRunning,
    prepareBusy: asr.prepareBusy,
    prepareCancelling: asr.prepareCancelling,
    refreshAsrHealth: asr.refreshAsrHealth,
  });

  const current = stack.runtimeInstallRunning ? runtimeInstallBusyPresentation(asr.presentation) : asr.presentation;
  const lastStable = useRef<AsrEnvPresentation | null>(null);
  if (current.chipOk) lastStable.current = current;
  const asrPresentation = stabilizeAsrPresentationDuringTranscribe(current, lastStable.current, transcribing);

  useEnvironmentCapabilitySync(lifecycle.current?.id ?? null, {
    refreshAsrHealth: asr.refreshAsrHealth,
    refreshAsrModelCacheInfo: asr.refreshAsrModelCacheInfo,
    refreshSetupDiagnose: async (options) => void (await setup.refreshSetupDiagnose(options)),
    bumpSttOnlineRuntime: asr.bumpSttOnlineRuntimeChanged,
    bumpLlmRuntime: bumpLlmRuntimeEpoch,
    detectLocalLlm: detectLocalLlmIfConfigured,
    lastHealthResult: () => lastAsrHealthResult.getState(),
    cacheOverlay: () => ({ desktopModelsRoot: asr.modelCacheInfo?.models_root ?? null, modelCacheBytes: asr.modelCacheInfo?.total_bytes ?? null }),
    presentationOverlay: () => ({
      selectedHubModelId: asr.catalog.selectedHubModelId,
      recognitionLanguage: asr.catalog.recognitionLanguage,
      catalogStatus: asr.catalog.catalogStatus,
      asyncTranscribeCapable: asr.catalog.asyncTranscribeCapable,
      prepareBusy: asr.prepareBusy,
      prepareCancelling: asr.prepareCancelling,
      prepareProgress: asr.prepareProgress,
      runtimeInstallRunning: stack.runtimeInstallRunning,
      supervisor: asr.supervisor,
      shippedModelSetup: isDefaultBundledAsrTarget(),
    }),
    shouldDefer: () =>
      transcribing || asr.prepareBusy || asr.prepareCancelling || stack.runtimeInstallRunning || setup.setupBusy || setup.setupDiagnoseBusy,
  });

  const stageB = usePostTranscribeStageBController(lifecycle, { epoch: useLlmRuntimeEpoch(), revision: useLlmEnvRuntimeRevision() });
  const transcription = useWorkspaceTranscription(lifecycle, transcriptionInputs, asr);

  return { ...projectLifecycleControllerFields(lifecycle), ...projectAsrControllerFields(asr, setup), ...transcription, asrPresentation, stageB };
}
