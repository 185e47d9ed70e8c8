// Stage-B proofreading of the open file: the offer with its gate and one-time consent, the run
// with its loading panel, the preview of grounded changes, the write-back of the chosen ones and
// cancelling. Every start and cancel advances a sequence number; a stale run changes nothing.
import { useCallback, useMemo, useRef, useState } from "react";
import { correctionStableRulesList } from "../ipc/correctionApi";
import { postprocessCancelAutoPunctuate } from "../ipc/postprocessApi";
import type { SegmentDto } from "../ipc/projectTypes";
import { buildSegmentCorrectionChanges, correctionRulePairsFromStableRules } from "../services/editor/stageACorrection";
import { applyAiRevisedStageToUids } from "../services/editor/segmentStages";
import { dispatchTranscriptEditorSelection } from "../services/editor/transcriptEditorRegistry";
import { isLocalLoopbackLlmConfig, llmConfigHint, markLlmConnectionVerified, tryBuildPostprocessRuntimeBridge } from "../services/llm/llmRuntimeStorage";
import { runPostTranscribeStageBPreview, type PostTranscribeStageBSegmentChange } from "../services/llm/stageB/runPostTranscribeStageBPreview";
import { ensureStageBLlmActionReady, readStageBLlmGateSnapshot, resolveStageBBlockReason } from "../services/llm/stageB/stageBLlmGate";
import { countStageBProofreadBatches } from "../services/llm/stageB/stageBRefineBatchPlanner";
import { stageBPendingStageAHint } from "../services/llm/stageB/stageBPresentation";
import { humanizeInvokeError } from "../services/ui/humanizeInvokeError";
import { toast } from "../services/ui/toast";
import { readStorage, writeStorage } from "../utils/safeStorage";
import type { ProjectLifecycleApi } from "./projectLifecycleFields";

export const STAGE_B_CONSENT_KEY = "kerno:auto-punctuate-consent:v1";

export type PostTranscribeStageBDialogState =
  | { phase: "closed" }
  | { phase: "consent"; segmentCount: number; pendingStageAHint: string | undefined; loopback: boolean }
  | { phase: "loading"; done: number; total: number; providerLabel: string; pendingStageAHint: string | undefined }
  | {
      phase: "preview";
      changes: PostTranscribeStageBSegmentChange[];
      selectedSegmentIdxs: number[];
      provider: string;
      droppedUngroundedOps: number;
      dropDetail: string | undefined;
      stepError: string | undefined;
      pendingStageAHint: string | undefined;
      packTruncationHint: string | undefined;
    }
  | { phase: "empty"; stepError: string | undefined; pendingStageAHint: string | undefined; packTruncationHint: string | undefined };

export type StageBEditorDeps = Pick<
  ProjectLifecycleApi,
  | "busy"
  | "beginBusy"
  | "endBusy"
  | "setError"
  | "currentFileId"
  | "segments"
  | "getCurrentSegmentsSnapshot"
  | "transcribePreviewActive"
  | "flushSegmentTextDrafts"
  | "pushUndo"
  | "setSelectedIdx"
  | "segmentPublish"
  | "saveSegments"
>;

export const STAGE_B_NOTHING_WRITTEN = "所选语段已不存在或 uid 已变化，请关闭预览后重新生成候选。";
export const STAGE_B_SAVE_FAILED = "改稿预览已写回，但保存失败，请稍后手动保存。";

async function resolvePendingStageAHint(segments: readonly SegmentDto[]): Promise<string | undefined> {
  try {
    const changes = buildSegmentCorrectionChanges(segments, correctionRulePairsFromStableRules(await correctionStableRulesList()));
    return changes.length > 0 ? stageBPendingStageAHint(changes.length) : undefined;
  } catch {
    return undefined;
  }
}

// Writes the selected changes into a fresh list; the changed uids and the count of located segments.
export function applyStageBChanges(list: readonly SegmentDto[], changes: readonly PostTranscribeStageBSegmentChange[]) {
  const next = [...list];
  const changedUids = new Set<string>();
  let applied = 0;
  for (const change of changes) {
    const idx = change.uid ? next.findIndex((s) => (s.uid ?? "") === change.uid) : change.segmentIdx;
    const segment = next[idx];
    if (!segment || segment.frozen) continue;
    if (segment.text !== change.afterText && segment.uid) changedUids.add(segment.uid);
    next[idx] = { ...segment, text: change.afterText };
    applied += 1;
  }
  return { list: applyAiRevisedStageToUids(next, changedUids), changedUids, applied };
}

export function usePostTranscribeStageBController(editor: StageBEditorDeps, refresh: { epoch: number; revision: string }) {
  const [dialog, setDialog] = useState<PostTranscribeStageBDialogState>({ phase: "closed" });
  const [focusedIdx, setFocusedIdx] = useState<number | null>(null);
  const seq = useRef(0);
  const inflightRequest = useRef<string | null>(null);
  const live = useRef(editor);
  live.current = editor;

  const gateInput = () => ({ fileOpen: live.current.currentFileId !== null, segments: live.current.getCurrentSegmentsSnapshot(), transcribePreviewActive: live.current.transcribePreviewActive });
  const gate = useMemo(() => {
    const snapshot = readStageBLlmGateSnapshot();
    const input = { fileOpen: editor.currentFileId !== null, segments: editor.segments, transcribePreviewActive: editor.transcribePreviewActive };
    return { snapshot, reason: resolveStageBBlockReason(input, snapshot) };
  }, [editor.currentFileId, editor.segments, editor.transcribePreviewActive, refresh.epoch, refresh.revision]);
  const canOffer = !editor.busy && !editor.transcribePreviewActive && dialog.phase === "closed" && gate.reason === undefined && gate.snapshot.ok;

  const startPreview = useCallback(async (pendingStageAHint: string | undefined) => {
    const d = live.current;
    if (d.currentFileId === null) return;
    const reason = await ensureStageBLlmActionReady(gateInput());
    if (reason) return void toast.warning(reason);
    const bridge = tryBuildPostprocessRuntimeBridge();
    if (!bridge) return void toast.warning(llmConfigHint());
    d.flushSegmentTextDrafts();
    d.setError("");
    const mine = ++seq.current;
    const segments = d.getCurrentSegmentsSnapshot();
    const total = countStageBProofreadBatches(segments, bridge);
    setFocusedIdx(null);
    setDialog({ phase: "loading", done: 0, total, providerLabel: bridge.provider, pendingStageAHint });
    d.beginBusy("stage_b");
    const isCurrent = () => seq.current === mine;
    try {
      const result = await runPostTranscribeStageBPreview(segments, bridge, {
        isCurrent,
        onProgress: (done, all) => isCurrent() && setDialog((s) => (s.phase === "loading" ? { ...s, done, total: all } : s)),
        onRequest: (id) => {
          if (isCurrent()) inflightRequest.current = id;
        },
      });
      if (!result || !isCurrent()) return;
      inflightRequest.current = null;
      if (result.changes.length > 0 || !result.stepError) markLlmConnectionVerified();
      if (result.changes.length === 0) {
        setDialog({ phase: "empty", stepError: result.stepError, pendingStageAHint, packTruncationHint: result.packTruncationHint });
      } else {
        setDialog({
          phase: "preview",
          changes: result.changes,
          selectedSegmentIdxs: result.changes.map((c) => c.segmentIdx),
          provider: result.provider,
          droppedUngroundedOps: result.droppedUngroundedOps,
          dropDetail: result.dropDetail,
          stepError: result.stepError,
          pendingStageAHint,
          packTruncationHint: result.packTruncationHint,
        });
      }
    } catch (error) {
      if (!isCurrent()) return;
      setDialog({ phase: "closed" });
      live.current.setError(humanizeInvokeError(error));
    } finally {
      if (isCurrent()) live.current.endBusy();
    }
  }, []);

  const offer = useCallback(async () => {
    if (dialog.phase !== "closed") return;
    const input = gateInput();
    const snapshot = readStageBLlmGateSnapshot();
    const reason = resolveStageBBlockReason(input, snapshot);
    if (reason || !snapshot.ok || live.current.busy) return void toast.warning(reason ?? snapshot.blockReason ?? llmConfigHint());
    const actionReason = await ensureStageBLlmActionReady(input);
    if (actionReason) return void toast.warning(actionReason);
    live.current.setError("");
    const segments = live.current.getCurrentSegmentsSnapshot();
    const segmentCount = segments.filter((s) => s.text.trim() !== "").length;
    const pendingStageAHint = await resolvePendingStageAHint(segments);
    if (readStorage(STAGE_B_CONSENT_KEY) !== "accepted") {
      setDialog({ phase: "consent", segmentCount, pendingStageAHint, loopback: isLocalLoopbackLlmConfig() });
      return;
    }
    await startPreview(pendingStageAHint);
  }, [dialog.phase, startPreview]);

  const confirmConsent = useCallback(() => {
    if (dialog.phase !== "consent") return;
    writeStorage(STAGE_B_CONSENT_KEY, "accepted");
    void startPreview(dialog.pendingStageAHint);
  }, [dialog, startPreview]);

  const cancel = useCallback(() => {
    seq.current += 1;
    const requestId = inflightRequest.current;
    inflightRequest.current = null;
    setDialog({ phase: "closed" });
    setFocusedIdx(null);
    live.current.endBusy();
    if (requestId) postprocessCancelAutoPunctuate(requestId).catch(() => undefined); // the run is already discarded
  }, []);

  const toggleChange = useCallback((segmentIdx: number) => {
    setDialog((s) => {
      if (s.phase !== "preview") return s;
      const set = new Set(s.selectedSegmentIdxs);
      if (set.has(segmentIdx)) set.delete(segmentIdx);
      else set.add(segmentIdx);
      return { ...s, selectedSegmentIdxs: [...set].sort((a, b) => a - b) };
    });
  }, []);

  const focusChange = useCallback((segmentIdx: number) => {
    setFocusedIdx(segmentIdx);
    live.current.setSelectedIdx(segmentIdx);
    dispatchTranscriptEditorSelection(segmentIdx, { reveal: true });
  }, []);

  const confirmWriteBack = useCallback(async () => {
    if (dialog.phase !== "preview" || dialog.selectedSegmentIdxs.length === 0) return;
    const d = live.current;
    d.flushSegmentTextDrafts();
    d.pushUndo();
    const selected = new Set(dialog.selectedSegmentIdxs);
    const chosen = dialog.changes.filter((c) => selected.has(c.segmentIdx));
    const { list, changedUids, applied } = applyStageBChanges(d.getCurrentSegmentsSnapshot(), chosen);
    if (applied === 0) return void d.setError(STAGE_B_NOTHING_WRITTEN);
    d.segmentPublish.publishStructure(list);
    d.setSelectedIdx(dialog.selectedSegmentIdxs[0]);
    setDialog({ phase: "closed" });
    setFocusedIdx(null);
    const saved = await d.saveSegments({ quiet: true, aiRevisedUids: changedUids });
    if (!saved) d.setError(STAGE_B_SAVE_FAILED);
  }, [dialog]);

  return {
    dialog,
    focusedIdx,
    canOfferPostTranscribeStageB: canOffer,
    postTranscribeStageBBlockReason: gate.reason ?? (gate.snapshot.ok ? undefined : gate.snapshot.blockReason),
    offer: () => void offer(),
    confirmConsent,
    confirmWriteBack: () => void confirmWriteBack(),
    toggleChange,
    focusChange,
    cancel,
  };
}

export type PostTranscribeStageBController = ReturnType<typeof usePostTranscribeStageBController>;
