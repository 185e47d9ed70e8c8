// Builds the transcription controller and the batch queue on the workspace's lifecycle and engine
// bridge, and hands their stop and clear operations back to the close gate.
import { useCallback } from "react";
import { invalidateProjectFilesCaches } from "../services/library/projectFilesCacheBridge";
import type { SegmentDto } from "../ipc/projectTypes";
import { syncSegmentStagesAfterTranscribeReload } from "../services/editor/segmentStages";
import type { ProjectLifecycleApi } from "./projectLifecycleFields";
import type { AsrBridgeController } from "./useAsrBridgeController";
import { useBatchTranscribeQueue, type BatchTranscribeQueue } from "./useBatchTranscribeQueue";
import type { useProjectLifecycleWiring } from "./useProjectLifecycleWiring";
import { useTranscribeJobController, type TranscribeJobController } from "./useTranscribeJobController";

type TranscriptionInputs = ReturnType<typeof useProjectLifecycleWiring>["transcriptionInputs"];
type AsrParts = Pick<AsrBridgeController, "localTranscribePreflight" | "softWakeBeforeLocalTranscribe" | "prepareBusy" | "sttOnlineRuntimeEpoch">;

export type WorkspaceTranscription = TranscribeJobController & BatchTranscribeQueue;

export function useWorkspaceTranscription(lifecycle: ProjectLifecycleApi, inputs: TranscriptionInputs, asr: AsrParts): WorkspaceTranscription {
  const { segmentPublish } = lifecycle;
  const { setSavedSnapshot } = inputs;
  const onTranscribeSuccess = useCallback(
    (segments: SegmentDto[]) => {
      const staged = syncSegmentStagesAfterTranscribeReload(segments);
      segmentPublish.publishTextBulk(staged);
      setSavedSnapshot(staged);
    },
    [segmentPublish, setSavedSnapshot],
  );
  const job = useTranscribeJobController({
    busy: lifecycle.busy,
    busyReason: lifecycle.busyReason,
    beginBusy: lifecycle.beginBusy,
    endBusy: lifecycle.endBusy,
    current: lifecycle.current,
    currentFileId: lifecycle.currentFileId,
    segments: lifecycle.segments,
    segmentPublish,
    setError: lifecycle.setError,
    openFileUnguarded: inputs.openFileUnguarded,
    applyDetail: inputs.applyDetail,
    resetMutationHistory: lifecycle.resetMutationHistory,
    invalidateProjectFilesCaches,
    localPreflight: asr.localTranscribePreflight,
    softWakeBeforeLocal: asr.softWakeBeforeLocalTranscribe,
    cancelScheduledAutoSave: lifecycle.clearScheduledAutoSave,
    flushTextDrafts: lifecycle.flushSegmentTextDrafts,
    onTranscribeSuccess,
    prepareModelBusy: asr.prepareBusy,
    sttOnlineRuntimeEpoch: asr.sttOnlineRuntimeEpoch,
  });
  const batch = useBatchTranscribeQueue({
    projectId: lifecycle.current?.id ?? null,
    projectName: lifecycle.current?.name ?? "",
    files: lifecycle.current?.files ?? [],
    busy: lifecycle.busy,
    beginBusy: lifecycle.beginBusy,
    endBusy: lifecycle.endBusy,
    hasUnsavedChanges: inputs.hasUnsavedChanges,
    openFileUnguarded: inputs.openFileUnguarded,
    executeTranscribeForBatch: job.executeTranscribeForBatch,
    cancelTranscribe: job.cancelTranscribe,
    localPreflight: asr.localTranscribePreflight,
    softWakeBeforeLocal: asr.softWakeBeforeLocalTranscribe,
    setError: lifecycle.setError,
    refreshProjectHub: lifecycle.refreshProjectHub,
  });
  const warnings = job.transcribeWarnings;
  inputs.bridge.current = { cancel: job.cancelTranscribe, setHints: job.setTranscribeHints, clearSession: job.applyDetailClearTranscribe, warnings: () => warnings };
  inputs.batchCancelRef.current = batch.cancelBatchTranscribe;
  return { ...job, ...batch };
}
