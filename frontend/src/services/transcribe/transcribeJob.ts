// One local transcription job against the engine: the start command, the status poll through the
// loopback proxy (at least 800 ms apart, two hours at most), the finalize command, and the fall
// back to the synchronous run for an engine without the asynchronous routes. Also the gate that
// decides whether a run may start.
import { asrBaseUrl } from "../../config/env";
import {
  projectRunTranscribe,
  projectTranscribeAsyncFinalize,
  projectTranscribeAsyncStart,
  recordTranscribeTimelinePollFailure,
  recordTranscribeTimelinePollProgress,
  type RunTranscribeOutcome,
} from "../../ipc/projectTranscribeApi";
import { loopbackFetch } from "../asr/loopbackFetch";
import { resolveOnlineTranscribeBlock } from "../stt/sttOnlineProviderContract";
import type { TranscribeStatusPayload } from "./transcribePreview";
import type { TranscribeSource } from "./transcribeSource";

export const TRANSCRIBE_PENDING_JOB_ID = "__transcribe_pending__";
export const ONLINE_REQUEST_PREFIX = "online-stt-";
export const TRANSCRIBE_POLL_INTERVAL_MS = 800;
export const TRANSCRIBE_POLL_DEADLINE_MS = 7_200_000;
export const TRANSCRIBE_TIMEOUT_MESSAGE = "转写超时，请稍后重试或缩短音频后再试。";
export const TRANSCRIBE_CANCELLED_MESSAGE = "转写已取消";
export const OPEN_FILE_FIRST_MESSAGE = "请先打开一个文件后再自动转录";

export class TranscribeUserCancelledError extends Error {
  constructor() {
    super(TRANSCRIBE_CANCELLED_MESSAGE);
    this.name = "TranscribeUserCancelledError";
  }
}

export const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));

export const isRealEngineJobId = (id: string | null): id is string =>
  id !== null && id !== TRANSCRIBE_PENDING_JOB_ID && !id.startsWith(ONLINE_REQUEST_PREFIX);

export function describeTranscribeStatusError(status: TranscribeStatusPayload): string {
  const errorText = status.error?.message?.trim() ?? "";
  if (errorText !== "") return errorText;
  const message = typeof status.message === "string" ? status.message.trim() : "";
  if (message !== "" && message !== "ok") return message;
  if (status.phase === "cancelled") return TRANSCRIBE_CANCELLED_MESSAGE;
  if (status.phase === "unknown") return "转写任务不存在（侧车可能已重启）";
  return "转写失败";
}

export function isTranscribeAsyncUnavailable(error: unknown): boolean {
  const message = errorMessage(error);
  if (!/\b404\b/.test(message)) return false;
  return /transcribe\/async|not found|transcribe_async/i.test(message) || message.includes("detail");
}

const trimBase = (base: string) => base.replace(/\/+$/, "");

export async function postEngineCancel(jobId: string, base: string = asrBaseUrl): Promise<void> {
  try {
    await loopbackFetch(`${trimBase(base)}/v1/transcribe/cancel`, { method: "POST", body: JSON.stringify({ job_id: jobId }) }, base);
  } catch {
    // best effort
  }
}

export type PollOptions = {
  jobId: string;
  base: string;
  onTick: (status: TranscribeStatusPayload) => void;
  stopRequested: () => boolean;
  signal: AbortSignal;
  sleep?: (ms: number) => Promise<void>;
  now?: () => number;
};

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

async function readStatusBody(response: Response): Promise<TranscribeStatusPayload> {
  const text = await response.text().catch(() => "");
  try {
    const parsed: unknown = JSON.parse(text);
    return typeof parsed === "object" && parsed !== null && !Array.isArray(parsed) ? (parsed as TranscribeStatusPayload) : {};
  } catch {
    return {};
  }
}

export async function pollTranscribeJob(o: PollOptions): Promise<void> {
  const sleep = o.sleep ?? defaultSleep;
  const now = o.now ?? Date.now;
  const deadline = now() + TRANSCRIBE_POLL_DEADLINE_MS;
  const checkStop = () => {
    if (o.stopRequested()) throw new TranscribeUserCancelledError();
  };
  const url = `${trimBase(o.base)}/v1/transcribe/status?job_id=${encodeURIComponent(o.jobId)}`;
  while (now() < deadline) {
    checkStop();
    const response = await loopbackFetch(url, { signal: o.signal }, o.base);
    if (!response.ok) {
      const snippet = (await response.text().catch(() => "")).trim().slice(0, 200);
      throw new Error(snippet === "" ? `转写状态查询失败（HTTP ${response.status}）。` : `转写状态查询失败（HTTP ${response.status}）：${snippet}`);
    }
    const status = await readStatusBody(response);
    o.onTick(status);
    if (status.phase === "done") return;
    if (status.phase === "cancelled") throw new TranscribeUserCancelledError();
    if (status.phase === "error" || status.phase === "unknown") throw new Error(describeTranscribeStatusError(status));
    checkStop();
    await sleep(TRANSCRIBE_POLL_INTERVAL_MS);
    checkStop();
  }
  await postEngineCancel(o.jobId, o.base);
  throw new Error(TRANSCRIBE_TIMEOUT_MESSAGE);
}

// The per-run references the controller shares with the local job.
export type TranscribeRunRefs = {
  activeJobId: string | null;
  userCancelRequested: boolean;
  pollAbort: AbortController | null;
};

export type LocalJobOutcome = { outcome: RunTranscribeOutcome; fellBack: boolean };

export async function runLocalTranscribeJob(
  fileId: string,
  base: string,
  refs: TranscribeRunRefs,
  onTick: (status: TranscribeStatusPayload) => void,
  sleep?: (ms: number) => Promise<void>,
): Promise<LocalJobOutcome> {
  refs.activeJobId = TRANSCRIBE_PENDING_JOB_ID;
  try {
    if (refs.userCancelRequested) throw new TranscribeUserCancelledError();
    const { jobId } = await projectTranscribeAsyncStart(fileId, base);
    refs.activeJobId = jobId;
    if (refs.userCancelRequested) {
      await postEngineCancel(jobId, base);
      throw new TranscribeUserCancelledError();
    }
    await pollTranscribeJob({
      jobId,
      base,
      onTick,
      stopRequested: () => refs.userCancelRequested,
      signal: refs.pollAbort?.signal ?? new AbortController().signal,
      sleep,
    });
    return { outcome: await projectTranscribeAsyncFinalize(fileId, jobId, base), fellBack: false };
  } catch (error) {
    if (!isTranscribeAsyncUnavailable(error)) {
      if (refs.userCancelRequested) throw new TranscribeUserCancelledError();
      if (isRealEngineJobId(refs.activeJobId) && !(error instanceof TranscribeUserCancelledError)) {
        await recordTranscribeTimelinePollFailure(refs.activeJobId, errorMessage(error)).catch(() => undefined);
      }
      throw error;
    }
    if (refs.userCancelRequested) throw new TranscribeUserCancelledError();
    refs.activeJobId = TRANSCRIBE_PENDING_JOB_ID;
    return { outcome: await projectRunTranscribe(fileId, { asrBaseUrl: base, online: null, requestId: null }), fellBack: true };
  } finally {
    refs.activeJobId = null;
  }
}

export function recordPollProgress(jobId: string | null, windowIndex: number, windowCount: number): void {
  if (isRealEngineJobId(jobId)) void recordTranscribeTimelinePollProgress(jobId, windowIndex, windowCount).catch(() => undefined);
}

export type TranscribeGateInput = {
  busy: boolean;
  busyReason: string | null;
  batchChild: boolean;
  projectOpen: boolean;
  openFileId: string | null;
  targetFileId: string | null;
  source: TranscribeSource;
  localPreflight: () => string | null;
};

// "busy", a block message, or null when the run may start.
export function resolveTranscribeExecuteBlock(g: TranscribeGateInput): string | null {
  const batchActive = g.batchChild && g.busy && g.busyReason === "batch_transcribe";
  if (g.busy && !batchActive) return "busy";
  const file = g.batchChild && g.targetFileId ? g.targetFileId : g.openFileId;
  if (!file) return g.projectOpen ? OPEN_FILE_FIRST_MESSAGE : "busy";
  if (batchActive) return null;
  return g.source === "online" ? resolveOnlineTranscribeBlock() : g.localPreflight();
}
