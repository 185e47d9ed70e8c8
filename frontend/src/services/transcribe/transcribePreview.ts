// The live preview of a running local job: the engine's cumulative status answers become preview
// rows in the emptied segment list, a progress record, and the texts of the progress card with a
// determinate fraction and a coarse remaining-time estimate.
import type { SegmentDto } from "../../ipc/projectTypes";
import { onlineTranscribeProviderShortLabel, readSelectedSttOnlineProviderId } from "../stt/sttOnlineProviderContract";
import type { TranscribeSource } from "./transcribeSource";

export type TranscribeStatusPayload = {
  phase?: string;
  window_index?: number;
  window_count?: number;
  segments_total?: number;
  segments_delta?: unknown[];
  error?: { code?: string; message?: string };
  message?: string;
};

export type TranscribeProgress = { windowIndex: number; windowCount: number; segmentsTotal: number };

export type BusyOverlayCopy = { title: string; lead: string; detail?: string; progressValue?: number };

export const TRANSCRIBE_STOPPED_TOAST = "已停止转写，语段已恢复。";
export const TRANSCRIBE_PREVIEW_BLOCK_REASON = "转写预览中，请等待完成或停止转写。";
const MIN_ESTIMATE_FRACTION = 0.05;

const TERMINAL_PHASES = new Set(["done", "error", "cancelled", "unknown"]);
export const isTranscribeTerminalPhase = (phase: string | null | undefined) => phase !== undefined && phase !== null && TERMINAL_PHASES.has(phase);

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

// Preview uids grow for the front end's lifetime.
let previewUidCounter = 0;

export function parseDeltaSegment(row: unknown, idx: number): SegmentDto | null {
  if (!isRecord(row)) return null;
  const start = num(row.start_sec);
  const end = num(row.end_sec);
  if (start === null || end === null) return null;
  previewUidCounter += 1;
  const detail = typeof row.detail === "string" && row.detail.trim() !== "" ? row.detail : null;
  return {
    uid: `preview-${previewUidCounter}`,
    idx,
    start_sec: start,
    end_sec: end,
    text: typeof row.text === "string" ? row.text : "",
    confidence: num(row.confidence),
    low_confidence: row.low_confidence === true,
    detail,
    kind: row.kind === "placeholder" ? "placeholder" : "speech",
    text_stage: "auto_transcribe",
    frozen: false,
  };
}

// Rows beyond the applied count are appended; skipped rows still advance the count.
export function mergeTranscribeStatusSegments(
  current: readonly SegmentDto[],
  status: TranscribeStatusPayload,
  applied: { count: number },
): SegmentDto[] {
  const rows = Array.isArray(status.segments_delta) ? status.segments_delta : [];
  const total = num(status.segments_total) ?? 0;
  if (rows.length === 0 || total <= applied.count) return current as SegmentDto[];
  const slice = rows.slice(applied.count, total);
  if (slice.length === 0) return current as SegmentDto[];
  applied.count += slice.length;
  const next = [...current];
  for (const row of slice) {
    const seg = parseDeltaSegment(row, next.length);
    if (seg) next.push(seg);
  }
  return next;
}

export function parseTranscribeProgress(status: TranscribeStatusPayload): TranscribeProgress | null {
  const windowCount = num(status.window_count) ?? 0;
  const windowIndex = num(status.window_index) ?? 0;
  const segmentsTotal = num(status.segments_total) ?? 0;
  if (windowCount <= 0 && segmentsTotal <= 0) return null;
  return { windowIndex, windowCount, segmentsTotal };
}

export function snapshotSegmentsForRestore(list: readonly SegmentDto[]): SegmentDto[] {
  return list.map((s) => ({ ...s }));
}

// "finished/total" windows: the engine counts finished windows; never above the total.
export function transcribeWindowCount(progress: TranscribeProgress): string {
  const total = Math.max(0, progress.windowCount);
  return `${Math.min(Math.max(0, progress.windowIndex), total)}/${total}`;
}

export function transcribeDeterminateFraction(windowIndex: number, windowCount: number): number | undefined {
  if (!Number.isFinite(windowIndex) || !Number.isFinite(windowCount) || windowCount <= 1) return undefined;
  if (windowIndex <= 0) return 0;
  return Math.min(1, Math.max(0, windowIndex / windowCount));
}

export function estimateTranscribeRemainingSecs(windowIndex: number, windowCount: number, elapsedSec: number): number | undefined {
  if (![windowIndex, windowCount, elapsedSec].every(Number.isFinite) || windowCount <= 1 || windowIndex <= 0 || elapsedSec <= 0) return undefined;
  const p = Math.min(1, Math.max(0, windowIndex / windowCount));
  const windowsDone = Math.max(0, windowIndex - 1);
  if (windowsDone < 1 && p < MIN_ESTIMATE_FRACTION) return undefined;
  if (p <= 0 || p >= 1) return undefined;
  return ((1 - p) / p) * elapsedSec;
}

export function formatApproxRemainingMinutes(seconds: number | undefined): string | undefined {
  if (seconds === undefined || !(seconds > 0)) return undefined;
  const minutes = seconds / 60;
  if (minutes < 1) return "约剩余不到 1 分钟";
  const low = Math.max(1, Math.floor(minutes * 0.85));
  const high = Math.max(low + 1, Math.ceil(minutes * 1.25));
  return `约剩余 ${low}–${high} 分钟`;
}

// The local engine works through audio in windows of this many seconds; only longer audio is cut.
export const ENGINE_WINDOW_SEC = 30;

// Recording longer than one engine window; unknown length counts as not long.
const isLongAudio = (mediaDurationSec: number | null | undefined) => (mediaDurationSec ?? 0) > ENGINE_WINDOW_SEC;

// What the emptied list says while nothing is in it.
export function emptyTranscriptListText(transcribing: boolean): string {
  return transcribing ? "正在转写：语段识别出来后会逐条出现在这里。" : "尚未有语段：请先点击「自动转录」。";
}

export function transcribeBusyCopy(
  source: TranscribeSource,
  progress: TranscribeProgress | null,
  elapsedSec: number,
  mediaDurationSec?: number | null,
): BusyOverlayCopy {
  if (source === "online") {
    if (progress && progress.segmentsTotal > 0) return { title: "在线转写中", lead: `已识别 ${progress.segmentsTotal} 条语段`, detail: "完成后写入列表" };
    const vendor = onlineTranscribeProviderShortLabel(readSelectedSttOnlineProviderId());
    return { title: "在线转写中", lead: `${vendor} 云端识别`, detail: "完成后一次性写入语段；长音频可能需等待更久" };
  }
  if (progress && progress.windowCount > 1) {
    const remaining = formatApproxRemainingMinutes(estimateTranscribeRemainingSecs(progress.windowIndex, progress.windowCount, elapsedSec));
    const detail = `已出 ${progress.segmentsTotal} 条语段${remaining ? ` · ${remaining}` : ""}`;
    return {
      title: "本机转写中",
      lead: `第 ${transcribeWindowCount(progress)} 段`,
      detail,
      progressValue: transcribeDeterminateFraction(progress.windowIndex, progress.windowCount),
    };
  }
  if (progress && progress.segmentsTotal > 0) return { title: "本机转写预览中", lead: `已出 ${progress.segmentsTotal} 条语段`, detail: "完成后自动保存" };
  return { title: "本机转写中", lead: "语段将逐步出现在列表", detail: isLongAudio(mediaDurationSec) ? "长音频分段识别" : "完成后自动保存" };
}

export const transcribeStoppingLabel = (source: TranscribeSource) => (source === "online" ? "正在停止…" : "正在停止…（当前段完成后结束）");

export function transcribeFallbackHint(appManagesEngine: boolean): string {
  return appManagesEngine
    ? "当前侧车不支持增量转写，已回退为整段拉取。请在「环境 → 本机 ASR」点「应用并重启侧车」或「一键准备本机 ASR」。"
    : "当前侧车没有 /v1/transcribe/async 路由，已回退为整段拉取。请在源码目录重新构建并重启 kerno-asr-sidecar 后再试。";
}
