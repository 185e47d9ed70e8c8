import { invoke } from "./core";
import type { FileDetail } from "./projectTypes";
import { orNull } from "./wire";

export type OnlineTranscribeBridge = {
  transcribeUrl: string;
  authorization?: string | null;
  timeoutSec?: number | null;
  nativeAdapter?: string | null;
  appKey?: string | null;
  apiSecret?: string | null;
  accent?: string | null;
  // Stored secrets by key id, used when `authorization` / `apiSecret` are absent.
  apiKeyId?: string | null;
  apiSecretId?: string | null;
};

export type TranscribeTimelineEntry = {
  stage: string;
  startedAtMs: number;
  endedAtMs?: number;
  errorCode?: string;
  segmentIndex?: number;
  segmentTotal?: number;
};

export type TranscribeTimelineSnapshot = {
  schemaVersion: number;
  fileId: string;
  source: string;
  jobId?: string;
  startedAtMs: number;
  endedAtMs?: number;
  outcome: "success" | "failed" | "in_progress" | string;
  failedStage?: string;
  errorCode?: string;
  errorMessage?: string;
  suggestedAction?: string;
  transcribe_timeline: TranscribeTimelineEntry[];
  warnings?: string[];
  windowIndex?: number;
  windowCount?: number;
};

export type RunTranscribeOutcome = {
  detail: FileDetail;
  engine: string;
  warnings: string[];
  transcribe_timeline?: TranscribeTimelineSnapshot;
};

export type TranscribeAsyncStartOutcome = { jobId: string };

export type RunTranscribeOptions = {
  asrBaseUrl?: string | null;
  online?: OnlineTranscribeBridge | null;
  requestId?: string | null;
};

export async function projectRunTranscribe(fileId: string, options: RunTranscribeOptions = {}): Promise<RunTranscribeOutcome> {
  return invoke<RunTranscribeOutcome>("project_run_transcribe", {
    fileId,
    asrBaseUrl: orNull(options.asrBaseUrl),
    online: orNull(options.online),
    requestId: orNull(options.requestId),
  });
}

export async function projectCancelTranscribe(requestId: string): Promise<boolean> {
  return invoke<boolean>("project_cancel_transcribe", { requestId });
}

export async function projectTranscribeAsyncStart(fileId: string, asrBaseUrl?: string | null): Promise<TranscribeAsyncStartOutcome> {
  return invoke<TranscribeAsyncStartOutcome>("project_transcribe_async_start", { fileId, asrBaseUrl: orNull(asrBaseUrl) });
}

export async function projectTranscribeAsyncFinalize(
  fileId: string,
  jobId: string,
  asrBaseUrl?: string | null,
): Promise<RunTranscribeOutcome> {
  return invoke<RunTranscribeOutcome>("project_transcribe_async_finalize", { fileId, jobId, asrBaseUrl: orNull(asrBaseUrl) });
}

export async function getLastTranscribeTimeline(): Promise<TranscribeTimelineSnapshot | null> {
  return invoke<TranscribeTimelineSnapshot | null>("get_last_transcribe_timeline");
}

export async function recordTranscribeTimelinePollProgress(jobId: string, windowIndex: number, windowCount: number): Promise<void> {
  return invoke<void>("record_transcribe_timeline_poll_progress", { jobId, windowIndex, windowCount });
}

export async function recordTranscribeTimelinePollFailure(jobId: string, errorMessage: string): Promise<void> {
  return invoke<void>("record_transcribe_timeline_poll_failure", { jobId, errorMessage });
}
