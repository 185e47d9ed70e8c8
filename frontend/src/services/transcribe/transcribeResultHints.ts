// Words for the outcome of a transcription: hint lines from the engine, its warning codes and the
// segments; the one-line result summary; the failure record's title and summary lines; the record
// made for a run that ended without usable text; and the media sanitising of a segment list.
import type { TranscribeTimelineSnapshot } from "../../ipc/projectTranscribeApi";
import type { SegmentDto } from "../../ipc/projectTypes";
import { countTranscriptBodyCharacters } from "../editor/transcriptRowMetrics";
import { lastReportedEngineNames, withEngineName, withModelName } from "../asr/engineNaming";
import {
  addTextAmounts,
  EMPTY_TEXT_AMOUNT,
  formatTranscriptTextAmount,
  measureTranscriptText,
  type TranscriptTextAmount,
} from "../editor/transcriptTextAmount";

// "empty": nothing usable; "doubtful": text, but the engine marked most of it low-confidence.
export type TranscribeResultKind = "finished" | "doubtful" | "empty";
export type TranscribeResultPresentation = {
  summary: string;
  variant: "success" | "warning";
  showDeliveryModeAction: boolean;
  kind: TranscribeResultKind;
};
export type LowConfidenceCount = { low: number; total: number };

const EMPTY_OUTPUT_CODES = new Set(["transcribe_stub_no_output", "transcribe_empty_output"]);
const STAGE_LABELS: Record<string, string> = { preflight: "准备", upload: "上传", transcribe: "转写", save: "保存" };
const DOMINANT_SPAN_PREFIX = "segments_dominant_span_filtered:";
const CORRECTION_HINT_PREFIX = "correction_rule_hint:";
const PLACEHOLDER_SPAN_SHARE = 0.85;
const MIN_SEGMENT_SEC = 0.05;

export const isStubEngine = (engine: string | null | undefined) => (engine ?? "").toLowerCase().includes("stub");

export function transcribeStageLabel(stage: string | null | undefined): string {
  if (!stage) return "未知阶段";
  return STAGE_LABELS[stage] ?? stage;
}

// Checked in this order; each yields its line when its test holds.
const FLAG_HINTS: readonly (readonly [string, string])[] = [
  ["hotword_param_unsupported", "本机 ASR 不支持热词：本次术语未参与识别，专名可能需要手改。"],
  ["funasr_use_itn_unsupported", "当前 FunASR 模型不支持 ITN（数字/符号归一化）参数，已跳过；专名数字格式可能需手改。"],
  ["funasr_rich_postprocess_unsupported", "当前 FunASR 不支持 rich postprocess 参数，已跳过；标点/分段质量可能略低于预期。"],
  ["sentence_timestamp_param_unsupported", "当前 FunASR 不接受 sentence_timestamp 参数，已降级重试；语段时间戳可能缺失或需整轨 fallback。"],
  ["return_time_stamps_param_unsupported", "当前 FunASR 不接受 return_time_stamps 参数，已降级重试；时间戳输出可能不完整。"],
  [
    "funasr_generate_minimal_sentence_timestamp",
    "FunASR 已用最小参数集重试以获取分句时间戳；若语段边界异常，请检查侧车日志或换用 Paraformer 长音频模型。",
  ],
  [
    "hotwords_truncated_12k",
    "术语热词超过 12,000 字符上限，已截断后提交；部分术语未进入识别。可在「热词与记忆」查看「本次转写将携带」摘要。",
  ],
];

const VOCABULARY_TRUNCATION_HINTS: readonly (readonly [string, string])[] = [
  [
    "online_vocabulary_truncated_openai_prompt",
    "术语表已写入 OpenAI prompt，但超过 224 字已截断；最近更新的词条优先保留。可在「热词与记忆」减少条目或合并别名。",
  ],
  ["online_vocabulary_truncated_assemblyai_keyterms", "术语表传入 AssemblyAI 时超过 100 条 keyterms 已截断；最近更新的词条优先。专名仍可能需手改。"],
  ["online_vocabulary_truncated_deepgram_keywords", "术语表传入 Deepgram 时超过 50 个 keywords 已截断；最近更新的词条优先。"],
  [
    "online_vocabulary_truncated_dashscope_terms",
    "部分术语不符合百炼热词长度规则（非 ASCII 单条 ≤15 字；纯英文 ≤7 个词），已跳过；其余词条已同步为热词表 ID。",
  ],
  [
    "online_vocabulary_truncated_xunfei_speed_asr_hotword",
    "部分术语超过讯飞热词长度或数量上限（单条 ≤16 字、≤200 条），已截断；其余词条已写入 business.dhw。",
  ],
  ["online_vocabulary_sync_failed", "百炼热词表同步失败，本次转写未携带热词表 ID；请检查 API 密钥权限与网络。"],
];

// Segmentation outcomes: only the first that applies is said. `exact` compares whole warnings.
const SEGMENTATION_HINTS: readonly { code: string; exact: boolean; hint: string | (() => string) }[] = [
  {
    code: "funasr_whole_track_fallback",
    exact: false,
    hint: "识别完成，但模型未返回分句时间戳：已用整轨单语段承载全文。可在波形上拖选拆分，或换用带分句时间戳的 FunASR 模型后重新拉取。",
  },
  {
    code: "online_segmentation_proportional",
    exact: true,
    hint: "在线识别已按标点拆成多段，但分段时间为按字数比例估算，不可用于精确剪辑；如需可靠时间轴请换用支持词级/句级时间戳的在线引擎或本机 Paraformer。",
  },
  {
    code: "funasr_long_audio_no_segments",
    exact: false,
    hint: "长音频未得到分句时间戳，未生成整轨占位语段。建议换用「Paraformer 长音频（推荐转写）」并确认 VAD/标点权重已缓存，然后重新拉取。",
  },
  { code: "transcribe_windowed", exact: false, hint: "长音频已按固定时间窗在侧车内分段识别并合并时间轴；若语段在窗边界被切断，可在波形上微调段界。" },
  {
    code: "funasr_no_timestamps",
    exact: false,
    hint: "识别有全文输出，但无分句时间戳且无法估算时长，未写入语段。请在波形空白处拖选新建语段，或检查 ASR 日志后重试。",
  },
  {
    code: "funasr_no_sentence_segments",
    exact: false,
    // The engine is named as it names itself.
    hint: () =>
      withEngineName(lastReportedEngineNames().engine, "本次未识别到可写入的文本（语段列表为空）。请确认音频有清晰人声，并查看「环境 → 本机 ASR」中", "是否就绪。"),
  },
];

// What the engine said it left out of the run (hot words, parameters); the finishing toast
// carries these too.
export function transcribeSkippedInputHints(warnings: readonly string[]): string[] {
  return FLAG_HINTS.filter(([code]) => warnings.some((w) => w.includes(code))).map(([, hint]) => hint);
}

export function deriveTranscribeHints(engine: string | null | undefined, warnings: readonly string[], segments: readonly SegmentDto[]): string[] {
  const has = (code: string) => warnings.some((w) => w.includes(code));
  const is = (code: string) => warnings.includes(code);
  const stub = isStubEngine(engine);
  const hints: string[] = [];
  if (stub) {
    hints.push(
      "当前识别引擎为 stub（占位）：不会产生正常中文稿。请按说明安装本地 ASR 的 FunASR 扩展并重启服务；未设置 KERNO_FUNASR_MODEL 时将使用内置 Paraformer 长音频模型，并需先完成当前所选模型准备后再进行正式转写。",
    );
  }
  if (has("hotwords_ignored_stub")) hints.push("本地术语已作为热词提交，但 stub 不会使用；配置 FunASR 后重新拉取可生效。");
  const skipped = warnings.find((w) => w.startsWith("funasr_skipped:"));
  if (skipped !== undefined) {
    hints.push(
      skipped.includes("ffmpeg")
        ? "FunASR 在推理时需要系统 PATH 中的 ffmpeg；安装包侧车未正确注入 PATH 时会失败。请「应用并重启侧车」或重新安装最新版本后再试。"
        : "FunASR 未参与本次识别（侧车未就绪或模型未配置），已降级为 stub；请完成环境 → 本机 ASR 中的模型准备后重新拉取。",
    );
  }
  if (has("stub_no_placeholder_segment")) {
    hints.push("FunASR 未产出语段（未安装、模型未准备或运行失败）；可在波形上手动新建语段，或先完成本机 ASR 准备。");
  }
  hints.push(...transcribeSkippedInputHints(warnings));
  if (is("online_vocabulary_unsupported")) {
    hints.push("当前在线识别引擎不支持术语偏置，术语表未传入厂商 API；专名依赖手改或换用已支持词表的在线引擎（本机 ASR 不使用热词）。");
  }
  const truncation = VOCABULARY_TRUNCATION_HINTS.find(([code]) => is(code));
  if (truncation) hints.push(truncation[1]);
  else if (warnings.some((w) => w.startsWith("online_vocabulary_truncated_"))) {
    hints.push("术语表已传入在线引擎，但因厂商上限已截断；可在「热词与记忆」减少条目或优先保留关键专名。");
  }
  const removed = parseDominantSpanFilteredCount(warnings);
  if (removed > 0) hints.push(`已自动移除 ${removed} 条整轨占位语段（与分句结果重复）；正文保留在分句语段中。`);
  const segmentation = SEGMENTATION_HINTS.find((h) => (h.exact ? is(h.code) : has(h.code)));
  if (segmentation) hints.push(typeof segmentation.hint === "string" ? segmentation.hint : segmentation.hint());
  if (segments.length > 0 && segments.every((s) => s.text.trim() === "")) {
    hints.push(withEngineName(lastReportedEngineNames().engine, "本次拉取到的语段正文均为空：常见于 stub 或引擎未输出文本。请查看 ASR 日志，并确认", "已安装且模型权重已下载。"));
  } else if (
    segments.length === 0 &&
    !stub &&
    !has("funasr_no_timestamps") &&
    !has("funasr_no_sentence_segments") &&
    !has("funasr_long_audio_no_segments")
  ) {
    hints.push(withModelName(lastReportedEngineNames().model, "拉取已完成，但未生成任何语段。请查看桌面日志（应用数据目录下的 desktop.log）或重试；请确认环境页已选用", "并完成模型准备。"));
  }
  const low = countLowConfidenceSegments(segments);
  if (isMostlyLowConfidence(low)) hints.push(lowConfidenceResultHint(low));
  for (const w of warnings) {
    if (!w.startsWith(CORRECTION_HINT_PREFIX)) continue;
    const [wrong = "", right = ""] = w.slice(CORRECTION_HINT_PREFIX.length).split("->");
    if (wrong !== "" && right !== "") hints.push(`检测到历史错词：建议将“${wrong}”修正为“${right}”。`);
  }
  return hints;
}

export function formatTranscribeElapsedLabel(ms: number): string {
  const seconds = Math.max(0, Math.round(ms / 1000));
  if (seconds < 60) return `${seconds} 秒`;
  const minutes = Math.floor(seconds / 60);
  const rest = seconds % 60;
  return rest > 0 ? `${minutes} 分 ${rest} 秒` : `${minutes} 分钟`;
}

export function countTranscribeCharacters(segments: readonly SegmentDto[]): number {
  return segments.reduce((sum, s) => sum + countTranscriptBodyCharacters(s.text), 0);
}

export function measureTranscribeText(segments: readonly SegmentDto[]): TranscriptTextAmount {
  return segments.reduce((sum, s) => addTextAmounts(sum, measureTranscriptText(s.text)), EMPTY_TEXT_AMOUNT);
}

// What a finished run's report adds to its summary: what the engine left out, and a result the
// engine mostly doubts.
export function transcribeResultNotes(warnings: readonly string[], segments: readonly SegmentDto[]): string[] {
  const low = countLowConfidenceSegments(segments);
  return [...transcribeSkippedInputHints(warnings), ...(isMostlyLowConfidence(low) ? [lowConfidenceResultHint(low)] : [])];
}

export function transcribeFinishedMessage(summary: string, notes: readonly string[]): string {
  return [summary, ...notes].join(" · ");
}

// Rows with text that the engine marked low-confidence, among all rows with text.
export function countLowConfidenceSegments(segments: readonly Pick<SegmentDto, "text" | "low_confidence" | "kind">[]): LowConfidenceCount {
  const spoken = segments.filter((s) => s.kind !== "placeholder" && (s.text ?? "").trim() !== "");
  return { low: spoken.filter((s) => s.low_confidence === true).length, total: spoken.length };
}

export const isMostlyLowConfidence = (count: LowConfidenceCount) => count.total > 0 && count.low * 2 > count.total;

// Said wherever a result is reported while most of it is low-confidence. Only the count is known,
// not why; the list marks each such row.
export function lowConfidenceResultHint(count: LowConfidenceCount): string {
  return `多数语段识别置信度低（${count.low}/${count.total} 条），已在列表中标出：请对照原声逐句核对。`;
}

export function lowConfidencePreviewLine(count: LowConfidenceCount): string | null {
  return isMostlyLowConfidence(count) ? `已出语段多数置信度低（${count.low}/${count.total} 条）：请对照原声核对` : null;
}

export function resolveTranscribeResultPresentation(
  segmentCount: number,
  amount: TranscriptTextAmount,
  elapsedMs: number,
  lowConfidence: LowConfidenceCount = { low: 0, total: 0 },
): TranscribeResultPresentation {
  const elapsed = formatTranscribeElapsedLabel(elapsedMs);
  if (segmentCount === 0 || amount.chars <= 0) {
    const reason = segmentCount === 0 ? "未生成语段" : "语段正文均为空";
    return { summary: `转写结束：${reason}（用时 ${elapsed}）`, variant: "warning", showDeliveryModeAction: false, kind: "empty" };
  }
  const counts = `用时 ${elapsed}，${segmentCount} 条语段，${formatTranscriptTextAmount(amount)}`;
  if (isMostlyLowConfidence(lowConfidence)) {
    return { summary: `转写结束，但多数语段置信度低：${counts}`, variant: "warning", showDeliveryModeAction: false, kind: "doubtful" };
  }
  return { summary: `转写完成：${counts}`, variant: "success", showDeliveryModeAction: true, kind: "finished" };
}

export function buildTranscribeEmptyOutcomeDiag(
  base: TranscribeTimelineSnapshot | null | undefined,
  fileId: string,
  engine: string | null | undefined,
): TranscribeTimelineSnapshot {
  const stub = isStubEngine(engine);
  const now = Date.now();
  return {
    schemaVersion: base?.schemaVersion ?? 1,
    fileId,
    source: base?.source ?? "local",
    jobId: base?.jobId,
    startedAtMs: base?.startedAtMs ?? now,
    endedAtMs: base?.endedAtMs ?? now,
    outcome: "failed",
    failedStage: "transcribe",
    errorCode: stub ? "transcribe_stub_no_output" : "transcribe_empty_output",
    errorMessage: "转写未产出可用语段",
    suggestedAction: stub ? "请在「环境 → 本机 ASR」完成模型准备并「应用并重启侧车」后重试。" : "请确认音频含清晰人声，或查看应用数据目录下的 desktop.log 后重试。",
    transcribe_timeline: base?.transcribe_timeline ?? [],
    warnings: base?.warnings,
    windowIndex: base?.windowIndex,
    windowCount: base?.windowCount,
  };
}

const isEmptyOutputCode = (code: string | undefined) => code !== undefined && EMPTY_OUTPUT_CODES.has(code);

export function transcribeFailureBannerTitle(diag: TranscribeTimelineSnapshot): string {
  if (isEmptyOutputCode(diag.errorCode)) return "转写未产出结果";
  if (diag.outcome === "failed") return `转写失败（${transcribeStageLabel(diag.failedStage)}）`;
  return "转写提示";
}

const ENV_ACTION_CODES = new Set(["preflight_not_ready", "sidecar_connect", "sidecar_crash", "transcribe_stub_no_output"]);

export function shouldShowTranscribeEnvAction(diag: TranscribeTimelineSnapshot): boolean {
  return diag.failedStage === "preflight" || (diag.errorCode !== undefined && ENV_ACTION_CODES.has(diag.errorCode));
}

export function formatTranscribeDiagSummary(diag: TranscribeTimelineSnapshot | null | undefined): string[] {
  if (!diag) return [];
  const lines: string[] = [];
  if (isEmptyOutputCode(diag.errorCode)) {
    lines.push("任务已结束，但未写入任何可用语段。", `错误码：${diag.errorCode}`);
  } else if (diag.outcome === "failed") {
    lines.push(`转写失败于「${transcribeStageLabel(diag.failedStage)}」阶段`);
    if (diag.errorCode) lines.push(`错误码：${diag.errorCode}`);
  } else if (diag.outcome === "success" && (diag.warnings?.length ?? 0) > 0) {
    lines.push("转写已完成，但有提示需要留意");
  }
  const count = diag.windowCount ?? 0;
  if (count > 0) lines.push(`分窗进度：第 ${diag.windowIndex ?? count}/${count} 窗`);
  if (diag.suggestedAction) lines.push(diag.suggestedAction);
  return lines;
}

export function parseDominantSpanFilteredCount(warnings: readonly string[]): number {
  for (const w of warnings) {
    if (!w.startsWith(DOMINANT_SPAN_PREFIX)) continue;
    const rest = w.slice(DOMINANT_SPAN_PREFIX.length);
    if (/^\d+$/.test(rest) && Number(rest) > 0) return Number(rest);
  }
  return 0;
}

const thousandth = (n: number) => Math.round(n * 1000) / 1000;

function isWholeTrackPlaceholder(s: SegmentDto, duration: number): boolean {
  if (s.kind === "placeholder") return true;
  if (s.kind === "speech") return false;
  const span = Math.abs(s.end_sec - s.start_sec);
  return span > 0 && span >= PLACEHOLDER_SPAN_SHARE * duration;
}

export function sanitizeSegmentsForMedia(
  segments: readonly SegmentDto[],
  mediaDurationSec: number | null | undefined,
  filterPlaceholders = true,
): { segments: SegmentDto[]; removed: number } {
  const duration = mediaDurationSec && mediaDurationSec > 0 ? mediaDurationSec : 0;
  const clamped =
    duration > 0
      ? segments.map((s) => {
          const lo = Math.min(s.start_sec, s.end_sec);
          const hi = Math.max(s.start_sec, s.end_sec);
          const start = thousandth(Math.max(0, lo));
          const end = thousandth(Math.max(MIN_SEGMENT_SEC, Math.min(Math.max(hi, start + MIN_SEGMENT_SEC), duration)));
          return { ...s, start_sec: start, end_sec: end };
        })
      : segments.map((s) => ({ ...s }));
  const reindex = (list: SegmentDto[]) => list.map((s, idx) => ({ ...s, idx }));
  if (!filterPlaceholders || duration === 0 || clamped.length <= 1) return { segments: reindex(clamped), removed: 0 };
  const kept = clamped.filter((s) => !isWholeTrackPlaceholder(s, duration));
  if (kept.length === 0) return { segments: reindex(clamped), removed: 0 };
  return { segments: reindex(kept), removed: clamped.length - kept.length };
}
