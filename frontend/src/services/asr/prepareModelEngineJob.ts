// The engine's model download as one job: start it, poll its status every second, resume once
// after a network failure or a stall, follow a cooperative cancel and end with a text or a
// failure copy. Everything it shows goes through the sink; time comes from the clock.
import { asrBaseUrl } from "../../config/env";
import { isRecord } from "./asrHealth";
import { loopbackFetch } from "./loopbackFetch";
import {
  buildPrepareJobPresentation,
  cancelledProgress,
  describePrepareModelFailure,
  fallbackStageProgress,
  isResumablePrepareCode,
  normalizePrepareErrorCode,
  parsePrepareStatus,
  PREPARE_STOPPED_TEXT,
  type PrepareCopyContext,
  type PrepareModelFailure,
  type PrepareStatus,
} from "./prepareModelTexts";

export const PREPARE_JOB_DEADLINE_MS = 900_000;
const POLL_MS = 1_000;
const RESUME_WAIT_MS = 1_500;
const STATUS_TRIES = 5;
const STATUS_RETRY_MS = 2_000;
const IDLE_GRACE_MS = 4_000;

export type PrepareClock = { now(): number; sleep(ms: number, signal?: AbortSignal): Promise<void> };

export const realPrepareClock: PrepareClock = {
  now: () => Date.now(),
  sleep: (ms, signal) =>
    new Promise((resolve) => {
      const timer = setTimeout(done, ms);
      function done() {
        clearTimeout(timer);
        signal?.removeEventListener("abort", done);
        resolve();
      }
      signal?.addEventListener("abort", done);
    }),
};

export type ProgressOptions = { full?: boolean; nonMonotonic?: boolean };

// What the job changes in its controller.
export type PrepareJobSink = {
  setProgress(value: number, options?: ProgressOptions): void;
  shownProgress(): number;
  setText(text: string, force?: boolean): void;
  setFailure(failure: PrepareModelFailure | null): void;
  cancelRequested(): boolean;
  clearCancel(): void;
  toast(variant: "info" | "error", message: string): void;
  lightRefresh(): Promise<void>;
};

export type EnginePrepareJobInput = {
  hubModelId: string;
  label: string;
  force: boolean;
  autoResume: boolean;
  needsPunc: boolean;
  copy: PrepareCopyContext;
  signal: AbortSignal;
  sink: PrepareJobSink;
  clock?: PrepareClock;
  base?: string;
};

class AbortedError extends Error {}

type AttemptEnd = { resume: string } | null;

async function postJson(base: string, path: string, body: unknown, signal: AbortSignal): Promise<{ status: number; json: unknown }> {
  const response = await loopbackFetch(`${base}${path}`, { method: "POST", body: body === null ? undefined : JSON.stringify(body), signal }, base);
  return { status: response.status, json: await response.json().catch(() => null) };
}

function doneText(label: string, status: PrepareStatus, needsPunc: boolean): string {
  const result = status.result;
  const lines = [
    `${label} 与必需辅助模型已准备（或已在缓存中）。`,
    result && result.warnings.length > 0 ? `提示：${result.warnings.join("；")}` : "",
    result?.path ? `缓存路径：${result.path}` : "",
    result?.vadPath ? `VAD 路径：${result.vadPath}` : "",
    result?.puncPath ? `标点模型路径：${result.puncPath}` : "",
  ];
  if (needsPunc && !result?.puncPath) {
    lines.push("警告：侧车未返回标点模型路径（punc_path），多为旧版 kerno-asr。请点「重试内置侧车」后再次校验，否则长音频可能只有整轨单语段。");
  }
  return lines.filter((line) => line.trim() !== "").join("\n");
}

export async function runEnginePrepareJob(input: EnginePrepareJobInput): Promise<void> {
  const clock = input.clock ?? realPrepareClock;
  const base = input.base ?? asrBaseUrl;
  const { sink, signal } = input;
  const started = clock.now();
  const deadline = started + PREPARE_JOB_DEADLINE_MS;
  const fail = (code: string) => {
    sink.setText("", true);
    sink.setFailure(describePrepareModelFailure(normalizePrepareErrorCode(code), input.copy));
  };
  const stopAfterCancel = (statusPercent: number | null) => {
    sink.clearCancel();
    sink.setProgress(cancelledProgress(statusPercent, sink.shownProgress()), { nonMonotonic: true });
    sink.setText(PREPARE_STOPPED_TEXT, true);
  };
  const checkAbort = () => {
    if (signal.aborted) throw new AbortedError();
  };

  async function readStatus(): Promise<PrepareStatus> {
    let lastError: unknown = null;
    for (let tries = 0; tries < STATUS_TRIES; tries++) {
      checkAbort();
      try {
        const response = await loopbackFetch(`${base}/v1/models/prepare-status`, { signal, loopbackTimeoutMs: 30_000 }, base);
        const json: unknown = await response.json().catch(() => null);
        if (response.ok) return parsePrepareStatus(json);
        lastError = new Error(`HTTP ${response.status}`);
      } catch (error) {
        if (signal.aborted) throw new AbortedError();
        lastError = error;
      }
      if (tries < STATUS_TRIES - 1) await clock.sleep(STATUS_RETRY_MS, signal);
    }
    throw lastError instanceof Error ? lastError : new Error(String(lastError));
  }

  async function attempt(number: 1 | 2): Promise<AttemptEnd> {
    const canResume = number === 1 && input.autoResume;
    const start = await postJson(base, "/v1/models/prepare/async", { model_id: input.hubModelId, force: input.force || number === 2 }, signal);
    if (start.status < 200 || start.status >= 300) {
      const detail = isRecord(start.json) && typeof start.json.detail === "string" ? start.json.detail : null;
      fail(detail ?? (start.status === 507 ? "model_prepare_disk_full" : `http_${start.status}`));
      return null;
    }
    const answer = isRecord(start.json) ? start.json : {};
    if (answer.started !== true && answer.reason === "already_running") sink.setText("已有模型下载任务在进行，正在同步进度…", true);
    if (answer.started !== true && answer.reason === "prepare_stuck") {
      sink.setFailure({
        headline: "模型下载未能重启",
        tips: ["上一段下载仍在侧车中运行。请稍候、点「取消下载」，或重启侧车后再试。", "若进度长时间不动，可取消后重新点「一键准备」（支持断点续传）。"],
      });
      return null;
    }
    let stage: string | null = null;
    let stageStart = clock.now();
    let lastChangeAt: number | null = null;
    let lastProgress = -1;
    while (clock.now() < deadline) {
      checkAbort();
      const status = await readStatus();
      const now = clock.now();
      if (status.phase === "running") {
        if (sink.cancelRequested()) {
          const shown = sink.shownProgress();
          const p = buildPrepareJobPresentation({
            status,
            busy: true,
            cancelling: true,
            progressOverride: shown > 0 ? shown : null,
            shippedModelSetup: false,
            nowMs: now,
          });
          sink.setProgress(p.progress, { nonMonotonic: true });
          sink.setText(p.text);
        } else {
          if (status.message !== stage) {
            stage = status.message;
            stageStart = now;
          }
          const p = buildPrepareJobPresentation({
            status,
            busy: true,
            cancelling: false,
            modelLabel: input.label,
            stageStartedAtMs: stageStart,
            lastProgressChangeAtMs: lastChangeAt,
            progressOverride: lastProgress > 0 ? lastProgress : null,
            waitingMs: now - started,
            shippedModelSetup: false,
            nowMs: now,
          });
          sink.setProgress(p.progress);
          sink.setText(p.text);
          if (p.progress !== lastProgress) {
            lastProgress = p.progress;
            lastChangeAt = now;
          } else if (canResume && p.stalled) return { resume: "网络中断，正在从已下载部分续传…" };
        }
      } else if (status.phase === "idle") {
        if (now - started < IDLE_GRACE_MS) {
          sink.setProgress(fallbackStageProgress("starting", now - stageStart));
          sink.setText("正在启动后台下载任务，请稍候…", true);
        } else sink.setText("模型准备状态仍为 idle：请重新检测 ASR 服务，或回到「一键准备本机 ASR」后再试。", true);
      } else if (status.phase === "?") {
        sink.setText("无法读取模型准备状态，请确认 kerno-asr 已升级后重试。", true);
      } else if (status.phase === "done") {
        sink.setProgress(100, { full: true });
        sink.setText(doneText(input.label, status, input.needsPunc), true);
        await sink.lightRefresh();
        return null;
      } else if (status.phase === "cancelled") {
        stopAfterCancel(status.progressPercent);
        sink.toast("info", "已取消模型准备。可稍后重新点「一键准备」续传。");
        await sink.lightRefresh();
        return null;
      } else if (status.phase === "error") {
        const code = normalizePrepareErrorCode(status.errorCode ?? "unknown");
        if (canResume && !sink.cancelRequested() && isResumablePrepareCode(code)) return { resume: "网络中断，正在从已下载部分续传…" };
        if (sink.cancelRequested()) stopAfterCancel(status.progressPercent);
        else fail(code);
        return null;
      }
      await clock.sleep(POLL_MS, signal);
    }
    if (sink.cancelRequested()) stopAfterCancel(null);
    else fail("client_timeout");
    return null;
  }

  let resume: AttemptEnd = null;
  for (const number of [1, 2] as const) {
    if (number === 2) {
      if (!resume) return;
      if (sink.cancelRequested()) {
        stopAfterCancel(null);
        return;
      }
      await postJson(base, "/v1/models/prepare-cancel", null, signal).catch(() => undefined);
      sink.setFailure(null);
      sink.setText(resume.resume, true);
      await clock.sleep(RESUME_WAIT_MS, signal);
      if (signal.aborted) return;
    }
    try {
      resume = await attempt(number);
    } catch (error) {
      if (error instanceof AbortedError || signal.aborted) {
        if (sink.cancelRequested()) {
          sink.setText("已取消等待模型下载。", true);
          sink.toast("info", "已取消模型下载。");
        }
        return;
      }
      if (number === 1 && input.autoResume && !sink.cancelRequested()) resume = { resume: "连接侧车失败，正在从已下载部分续传…" };
      else {
        fail("fetch_failed");
        return;
      }
    }
  }
}
