// The workspace's one transcription controller: runs one file's transcription (the local job with
// its live preview, or the online run), brings the saved segments into the editor, reports the
// outcome, restores the previous segments on failure or stop, and keeps the source choice and the
// start dialog.
import { useCallback, useMemo, useRef, useState } from "react";
import { asrBaseUrl } from "../config/env";
import type { ProjectDetail, SegmentDto } from "../ipc/projectTypes";
import {
  getLastTranscribeTimeline,
  projectCancelTranscribe,
  projectRunTranscribe,
  type OnlineTranscribeBridge,
  type RunTranscribeOutcome,
  type TranscribeTimelineSnapshot,
} from "../ipc/projectTranscribeApi";
import { projectLoad } from "../ipc/projectCrudApi";
import { awaitEnvironmentCapabilityRefresh } from "../services/asr/environmentCapability";
import { logRuntimeParity } from "../services/log/desktopLog";
import { completeOnboardingStepIfNeeded } from "../services/onboarding/onboardingProgress";
import { readShellManagesBundledSidecarSync } from "../services/startup/shellCapabilities";
import {
  ensureSttOnlineApiKeyForSession,
  ensureSttOnlineApiSecretForSession,
  tryBuildOnlineTranscribeBridgePayload,
} from "../services/stt/sttOnlineProviderContract";
import {
  isRealEngineJobId,
  ONLINE_REQUEST_PREFIX,
  postEngineCancel,
  recordPollProgress,
  resolveTranscribeExecuteBlock,
  runLocalTranscribeJob,
  TRANSCRIBE_CANCELLED_MESSAGE,
  TRANSCRIBE_PENDING_JOB_ID,
  TranscribeUserCancelledError,
  type TranscribeRunRefs,
} from "../services/transcribe/transcribeJob";
import {
  mergeTranscribeStatusSegments,
  parseTranscribeProgress,
  snapshotSegmentsForRestore,
  transcribeFallbackHint,
  TRANSCRIBE_STOPPED_TOAST,
  type TranscribeProgress,
  type TranscribeStatusPayload,
} from "../services/transcribe/transcribePreview";
import {
  buildTranscribeEmptyOutcomeDiag,
  countLowConfidenceSegments,
  deriveTranscribeHints,
  formatTranscribeDiagSummary,
  lowConfidencePreviewLine,
  measureTranscribeText,
  resolveTranscribeResultPresentation,
  transcribeFinishedMessage,
  transcribeResultNotes,
  transcribeSkippedInputHints,
} from "../services/transcribe/transcribeResultHints";
import type { TranscribeSource } from "../services/transcribe/transcribeSource";
import { pushTranscribeOutcomeActivity } from "../services/ui/pushActivity";
import { humanizeInvokeError } from "../services/ui/humanizeInvokeError";
import { showToast } from "../services/ui/toast";
import type { SegmentPublishApi } from "./useSegmentPublish";
import type { BusyReason } from "./useProjectCrudController";
import type { WorkspaceProject } from "./useProjectEditorState";
import { useTranscribeJobPreflight, type TranscribeJobPreflight } from "./useTranscribeJobPreflight";

export const NO_USABLE_SEGMENTS_MESSAGE = "转写未产出可用语段。";
export const TRANSCRIBE_BUSY_MESSAGE = "当前有任务进行中";

export type ExecuteTranscribeOptions = { batchChild?: boolean; fileId?: string | null; suppressUserToasts?: boolean };
// `skippedInput`: what the engine left out of a finished run (hot words, parameters); `doubtful`: the
// engine marked most of its result low-confidence.
export type FinishedRunNotes = { skippedInput: string[]; doubtful: boolean };
export type ExecuteTranscribeResult = ({ ok: true } & FinishedRunNotes) | { ok: false; message: string };
type FinishedRun = { usable: false } | ({ usable: true } & FinishedRunNotes);

export type TranscribeJobDeps = {
  busy: boolean;
  busyReason: BusyReason | null;
  beginBusy: (reason: BusyReason) => void;
  endBusy: () => void;
  current: WorkspaceProject | null;
  currentFileId: string | null;
  segments?: readonly SegmentDto[];
  segmentPublish: SegmentPublishApi;
  setError: (text: string) => void;
  openFileUnguarded: (fileId: string) => Promise<void>;
  applyDetail: (detail: WorkspaceProject) => void;
  resetMutationHistory: () => void;
  invalidateProjectFilesCaches: (projectIds: readonly string[]) => void;
  localPreflight: () => string | null;
  softWakeBeforeLocal: () => Promise<void>;
  cancelScheduledAutoSave: () => void;
  flushTextDrafts: () => void;
  onTranscribeSuccess: (segments: SegmentDto[]) => void;
  prepareModelBusy: boolean;
  sttOnlineRuntimeEpoch: number;
};

type RunContext = { fileId: string; projectId: string; suppressToasts: boolean; startedAtMs: number };

export function useTranscribeJobController(deps: TranscribeJobDeps) {
  const [transcribeHints, setTranscribeHints] = useState<string[]>([]);
  const [transcribeWarnings, setTranscribeWarnings] = useState<string[]>([]);
  const [transcribeProgress, setTranscribeProgress] = useState<TranscribeProgress | null>(null);
  const [transcribePreviewWarning, setTranscribePreviewWarning] = useState<string | null>(null);
  const [transcribeCancelling, setTranscribeCancelling] = useState(false);
  const [transcribeFailureDiag, setTranscribeFailureDiag] = useState<TranscribeTimelineSnapshot | null>(null);
  const live = useRef(deps);
  live.current = deps;
  const refs = useRef<TranscribeRunRefs & { firstSegmentsLogged: boolean; applied: { count: number }; startedAtMs: number }>({
    activeJobId: null,
    userCancelRequested: false,
    pollAbort: null,
    firstSegmentsLogged: false,
    applied: { count: 0 },
    startedAtMs: 0,
  });
  const cancellingRef = useRef(false);
  const preflight = useTranscribeJobPreflight(deps);
  const preflightRef = useRef<TranscribeJobPreflight>(preflight);
  preflightRef.current = preflight;

  const onStatusTick = useCallback((status: TranscribeStatusPayload) => {
    const r = refs.current;
    const rows = Array.isArray(status.segments_delta) ? status.segments_delta : [];
    if (rows.length > 0) {
      if (!r.firstSegmentsLogged) {
        r.firstSegmentsLogged = true;
        void logRuntimeParity("transcribe", `first_segments_visible_ms=${Date.now() - r.startedAtMs}`);
      }
      const { segmentPublish } = live.current;
      const before = segmentPublish.getCurrentSegmentsSnapshot();
      const next = mergeTranscribeStatusSegments(before, status, r.applied);
      if (next.length !== before.length) {
        segmentPublish.publishStructure(next);
        setTranscribePreviewWarning(lowConfidencePreviewLine(countLowConfidenceSegments(next)));
      }
    }
    const progress = parseTranscribeProgress(status);
    setTranscribeProgress(progress);
    recordPollProgress(r.activeJobId, progress?.windowIndex ?? 0, progress?.windowCount ?? 0);
  }, []);

  const finishTranscribeSuccess = useCallback(async (ctx: RunContext, outcome: RunTranscribeOutcome): Promise<FinishedRun> => {
    const d = live.current;
    d.resetMutationHistory();
    const project: ProjectDetail = await projectLoad(ctx.projectId);
    d.applyDetail(project);
    d.invalidateProjectFilesCaches([ctx.projectId]);
    const segments = outcome.detail.segments ?? [];
    d.segmentPublish.publishTextBulk(segments);
    d.onTranscribeSuccess(segments);
    await d.openFileUnguarded(ctx.fileId);
    const warnings = outcome.warnings ?? [];
    setTranscribeWarnings(warnings);
    const timeline = outcome.transcribe_timeline ?? (await getLastTranscribeTimeline().catch(() => null));
    const summaryLines = formatTranscribeDiagSummary(timeline);
    const amount = measureTranscribeText(segments);
    const userHints = deriveTranscribeHints(outcome.engine, warnings, segments);
    const presentation = resolveTranscribeResultPresentation(segments.length, amount, Date.now() - ctx.startedAtMs, countLowConfidenceSegments(segments));
    const fileLabel = project.files.find((f) => f.id === ctx.fileId)?.name ?? "";
    if (presentation.kind === "empty") {
      const diag = buildTranscribeEmptyOutcomeDiag(timeline, ctx.fileId, outcome.engine);
      setTranscribeFailureDiag(diag);
      d.setError(NO_USABLE_SEGMENTS_MESSAGE);
      setTranscribeHints([...userHints, ...formatTranscribeDiagSummary(diag), ...summaryLines]);
      if (!ctx.suppressToasts) {
        const message = userHints.length > 0 ? `${presentation.summary} · ${userHints[0]}` : presentation.summary;
        pushTranscribeOutcomeActivity("warning", message, ctx.projectId, ctx.fileId, fileLabel, { label: "打开文件", kind: "open-file" });
      }
      return { usable: false };
    }
    setTranscribeFailureDiag(null);
    setTranscribeHints([...userHints, ...summaryLines]);
    void logRuntimeParity("transcribe", `finished segments=${segments.length} chars=${amount.chars} words=${amount.words} kind=${presentation.kind}`);
    if (!ctx.suppressToasts) {
      const action = presentation.showDeliveryModeAction ? { label: "定稿模式", kind: "delivery-mode" as const } : null;
      const message = transcribeFinishedMessage(presentation.summary, transcribeResultNotes(warnings, segments));
      pushTranscribeOutcomeActivity(presentation.variant, message, ctx.projectId, ctx.fileId, fileLabel, action);
    }
    // Any run with usable text counts, a batch's files too.
    completeOnboardingStepIfNeeded("transcribe");
    return { usable: true, skippedInput: transcribeSkippedInputHints(warnings), doubtful: presentation.kind === "doubtful" };
  }, []);

  const executeTranscribe = useCallback(
    async (options: ExecuteTranscribeOptions = {}): Promise<ExecuteTranscribeResult> => {
      const batchChild = options.batchChild ?? false;
      const suppressToasts = options.suppressUserToasts ?? batchChild;
      if (!batchChild) {
        await live.current.softWakeBeforeLocal().catch(() => undefined);
        await awaitEnvironmentCapabilityRefresh().catch(() => null);
      }
      const source: TranscribeSource = preflightRef.current.effectiveSource();
      if (source === "online") {
        await ensureSttOnlineApiKeyForSession();
        await ensureSttOnlineApiSecretForSession();
      }
      const d = live.current;
      const fileId = options.fileId ?? d.currentFileId;
      const block = resolveTranscribeExecuteBlock({
        busy: d.busy,
        busyReason: d.busyReason,
        batchChild,
        projectOpen: d.current !== null,
        openFileId: d.currentFileId,
        targetFileId: options.fileId ?? null,
        source,
        localPreflight: d.localPreflight,
      });
      if (block === "busy") return { ok: false, message: TRANSCRIBE_BUSY_MESSAGE };
      if (block !== null || !fileId || !d.current) {
        const message = block ?? TRANSCRIBE_BUSY_MESSAGE;
        d.setError(message);
        return { ok: false, message };
      }
      const ctx: RunContext = { fileId, projectId: d.current.id, suppressToasts, startedAtMs: Date.now() };
      if (!batchChild) preflightRef.current.closeStartDialog();
      d.cancelScheduledAutoSave();
      if (!batchChild) d.beginBusy("transcribe");
      const r = refs.current;
      r.pollAbort?.abort();
      r.pollAbort = new AbortController();
      d.setError("");
      setTranscribeHints([]);
      setTranscribeWarnings([]);
      setTranscribeFailureDiag(null);
      setTranscribeProgress(null);
      setTranscribePreviewWarning(null);
      setTranscribeCancelling(false);
      cancellingRef.current = false;
      r.userCancelRequested = false;
      r.firstSegmentsLogged = false;
      r.applied = { count: 0 };
      r.startedAtMs = ctx.startedAtMs;
      d.flushTextDrafts();
      const restore = snapshotSegmentsForRestore(d.segmentPublish.getCurrentSegmentsSnapshot());
      d.segmentPublish.publishTranscribeClear();
      try {
        const online = source === "online" ? tryBuildOnlineTranscribeBridgePayload() : null;
        let outcome: RunTranscribeOutcome;
        if (online) {
          const requestId = `${ONLINE_REQUEST_PREFIX}${Date.now()}`;
          r.activeJobId = requestId;
          outcome = await projectRunTranscribe(fileId, { asrBaseUrl, online: online as OnlineTranscribeBridge, requestId });
        } else {
          const local = await runLocalTranscribeJob(fileId, asrBaseUrl, r, onStatusTick);
          outcome = local.outcome;
          if (local.fellBack && !suppressToasts) showToast({ variant: "warning", message: transcribeFallbackHint(readShellManagesBundledSidecarSync()) });
        }
        const finished = await finishTranscribeSuccess(ctx, outcome);
        if (!finished.usable) return { ok: false, message: NO_USABLE_SEGMENTS_MESSAGE };
        return { ok: true, skippedInput: finished.skippedInput, doubtful: finished.doubtful };
      } catch (error) {
        live.current.segmentPublish.publishTranscribeRestore(restore);
        const stopped = error instanceof TranscribeUserCancelledError || r.userCancelRequested || humanizeInvokeError(error).includes(TRANSCRIBE_CANCELLED_MESSAGE);
        if (stopped) {
          setTranscribeHints([]);
          setTranscribeWarnings([]);
          setTranscribeFailureDiag(null);
          if (!suppressToasts) showToast({ variant: "info", message: TRANSCRIBE_STOPPED_TOAST });
          return { ok: false, message: TRANSCRIBE_STOPPED_TOAST };
        }
        setTranscribeFailureDiag(await getLastTranscribeTimeline().catch(() => null));
        const message = humanizeInvokeError(error);
        live.current.setError(message);
        return { ok: false, message };
      } finally {
        r.pollAbort?.abort();
        r.pollAbort = null;
        r.activeJobId = null;
        r.userCancelRequested = false;
        cancellingRef.current = false;
        setTranscribeCancelling(false);
        setTranscribeProgress(null);
        setTranscribePreviewWarning(null);
        if (!batchChild) live.current.endBusy();
      }
    },
    [finishTranscribeSuccess, onStatusTick],
  );

  const cancelTranscribe = useCallback(async () => {
    const r = refs.current;
    const jobId = r.activeJobId;
    if (jobId === null || cancellingRef.current) return;
    cancellingRef.current = true;
    setTranscribeCancelling(true);
    r.userCancelRequested = true;
    r.pollAbort?.abort();
    if (jobId.startsWith(ONLINE_REQUEST_PREFIX)) await projectCancelTranscribe(jobId).catch(() => undefined);
    else if (jobId !== TRANSCRIBE_PENDING_JOB_ID && isRealEngineJobId(jobId)) await postEngineCancel(jobId);
  }, []);

  const applyDetailClearTranscribe = useCallback(() => {
    setTranscribeHints([]);
    setTranscribeWarnings([]);
    setTranscribeFailureDiag(null);
    setTranscribeProgress(null);
    setTranscribeCancelling(false);
    preflightRef.current.closeStartDialog();
  }, []);

  const confirmTranscribeStart = useCallback(async () => {
    preflightRef.current.closeStartDialog();
    await executeTranscribe();
  }, [executeTranscribe]);

  return useMemo(
    () => ({
      transcribeHints,
      transcribeWarnings,
      transcribeProgress,
      transcribePreviewWarning,
      transcribeCancelling,
      transcribeFailureDiag,
      setTranscribeHints,
      setTranscribeWarnings,
      setTranscribeFailureDiag,
      executeTranscribe,
      executeTranscribeForBatch: executeTranscribe,
      cancelTranscribe,
      applyDetailClearTranscribe,
      confirmTranscribeStart,
      ...preflight.api,
    }),
    [
      transcribeHints,
      transcribeWarnings,
      transcribeProgress,
      transcribePreviewWarning,
      transcribeCancelling,
      transcribeFailureDiag,
      executeTranscribe,
      cancelTranscribe,
      applyDetailClearTranscribe,
      confirmTranscribeStart,
      preflight.api,
    ],
  );
}

export type TranscribeJobController = ReturnType<typeof useTranscribeJobController>;
