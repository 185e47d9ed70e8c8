// What a model preparation shows: the engine's job status as parsed, the estimated progress of
// a stage without byte counts, the job presentation, error-code normalisation and failure copy.
import { isRecord } from "./asrHealth";
import { buildBundledModelJobPresentation } from "./bundledSeed";
import { lastReportedEngineNames, withEngineName } from "./engineNaming";

export type PrepareModelFailure = { headline: string; tips: string[] };

export type PrepareStatus = {
  phase: string; // "idle", "running", "done", "cancelled", "error", or "?" when missing
  message: string | null;
  progressPercent: number | null;
  updatedAtMs: number | null;
  stale: boolean;
  errorCode: string | null;
  jobId: string | null;
  result: { warnings: string[]; path: string | null; vadPath: string | null; puncPath: string | null } | null;
};

export const PREPARE_STOPPED_TEXT = "已停止后台模型准备。未完成部分可在联网后重新点「一键准备」（支持断点续传）。";
export const PREPARE_STALL_MS = 120_000;

const text = (value: unknown): string | null => (typeof value === "string" ? value : null);

export function clampRunningProgress(value: number): number {
  return Math.min(99, Math.max(0, Math.round(value)));
}

// The value the bar shows next: whole, 0…99 while running (100 only when told the job is
// complete), never below the last shown unless told otherwise; -1 = nothing shown yet.
export function nextShownProgress(lastShown: number, value: number, options: { full?: boolean; nonMonotonic?: boolean } = {}): number {
  const next = options.full ? 100 : clampRunningProgress(value);
  return !options.nonMonotonic && lastShown >= 0 && next < lastShown ? lastShown : next;
}

export function parsePrepareStatus(json: unknown): PrepareStatus {
  const body = isRecord(json) ? json : {};
  const percent = body.progress_percent;
  const result = isRecord(body.result) ? body.result : null;
  return {
    phase: text(body.phase) ?? "?",
    message: text(body.message),
    progressPercent: typeof percent === "number" && Number.isFinite(percent) ? clampRunningProgress(percent) : null,
    updatedAtMs: typeof body.updated_at_ms === "number" ? body.updated_at_ms : null,
    stale: body.stale === true,
    errorCode: text(body.error_code),
    jobId: text(body.job_id),
    result: result
      ? {
          warnings: Array.isArray(result.warnings) ? result.warnings.filter((w): w is string => typeof w === "string") : [],
          path: text(result.path),
          vadPath: text(result.vad_path),
          puncPath: text(result.punc_path),
        }
      : null,
  };
}

// Estimated progress of a stage that reports no bytes yet, `t` ms after it began.
export function fallbackStageProgress(stage: string | null, t: number): number {
  const ramp = (from: number, span: number, over: number, cap: number) => Math.min(cap, from + Math.floor((Math.min(t, over) / over) * span));
  switch (stage) {
    case "starting":
      return ramp(1, 7, 30_000, 8);
    case "downloading_recognizer":
      return ramp(2, 68, 900_000, 70);
    case "downloading_vad":
      return ramp(72, 15, 120_000, 87);
    case "downloading_punc":
      return ramp(88, 10, 180_000, 98);
    case "cancelling":
      return 0;
    default:
      return Math.min(5, Math.floor(t / 3_000));
  }
}

export type PrepareJobPresentationInput = {
  status: PrepareStatus | null;
  busy: boolean;
  cancelling: boolean;
  modelLabel?: string;
  stageStartedAtMs?: number | null;
  lastProgressChangeAtMs?: number | null;
  progressOverride?: number | null;
  waitingMs?: number | null;
  shippedModelSetup: boolean;
  nowMs: number;
};

export type PrepareJobPresentation = {
  progress: number;
  label: string;
  wizardDetail: string;
  bannerDetail: string;
  stageTitle: string;
  text: string;
  stalled: boolean;
};

function formatWaiting(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

const STAGE_TITLES: Record<string, string> = {
  downloading_vad: "正在下载必需辅助模型（VAD）…",
  downloading_punc: "正在下载标点模型（ct-punc）…",
};

export function buildPrepareJobPresentation(input: PrepareJobPresentationInput): PrepareJobPresentation {
  const { status, busy, cancelling } = input;
  const override = input.progressOverride ?? null;
  if (input.shippedModelSetup && (busy || cancelling) && (!status || status.phase === "?")) {
    const copy = buildBundledModelJobPresentation(override ?? 0);
    return { ...copy, stalled: false };
  }
  if (cancelling) {
    const progress = override !== null ? clampRunningProgress(override) : (status?.progressPercent ?? 0);
    const label = progress > 0 ? `正在取消… ${progress}%` : "正在取消下载…";
    return {
      progress,
      label,
      wizardDetail: label,
      bannerDetail: "侧车将在当前文件传完后停止；已完成部分保留在磁盘，可重新点「一键准备」续传。",
      stageTitle: "正在取消下载",
      text: "正在取消下载，等待侧车结束当前传输…",
      stalled: false,
    };
  }
  const running = status?.phase === "running";
  if (busy || running) {
    let progress: number;
    if (status?.progressPercent != null) progress = status.progressPercent;
    else if (running && status?.message) {
      const estimate = fallbackStageProgress(status.message, input.nowMs - (input.stageStartedAtMs ?? input.nowMs));
      progress = override !== null ? Math.max(estimate, override) : estimate;
    } else progress = override ?? 0;
    const stageTitle = STAGE_TITLES[status?.message ?? ""] ?? `正在下载主模型（${input.modelLabel ?? "模型"}）…`;
    const waiting = input.waitingMs != null ? ` 已等待 ${formatWaiting(input.waitingMs)}。请保持应用开启并联网，尽量不要关闭当前窗口。` : "";
    const lastChange = input.lastProgressChangeAtMs ?? null;
    const stalled =
      lastChange !== null &&
      input.nowMs - lastChange > PREPARE_STALL_MS &&
      (status?.progressPercent != null || override !== null || progress > 0);
    return {
      progress,
      label: `下载中… ${progress}%`,
      wizardDetail: progress > 0 ? `正在下载模型（${progress}%）` : "正在下载模型",
      bannerDetail:
        progress > 0 ? `正在下载转写模型（${progress}%），完成后方可转写。请保持应用开启并联网。` : "正在下载转写模型，完成后方可转写。请保持应用开启并联网。",
      stageTitle,
      text: `${stageTitle}${waiting}`,
      stalled,
    };
  }
  return { progress: override ?? 0, label: "", wizardDetail: "", bannerDetail: "", stageTitle: "", text: "", stalled: false };
}

export function cancelledProgress(statusPercent: number | null | undefined, shown: number | null | undefined): number {
  const a = statusPercent ?? null;
  const b = shown !== null && shown !== undefined && shown >= 0 ? shown : null;
  if (a !== null && b !== null) return Math.max(a, b);
  return a ?? b ?? 0;
}

const STABLE_CODES = new Set([
  "client_timeout",
  "model_prepare_disk_full",
  "model_prepare_incomplete",
  "vad_prepare_incomplete",
  "model_manifest_path_missing",
  "funasr_not_installed",
  "modelscope_not_installed",
  "unknown",
]);
const RESUMABLE_CODES = new Set(["model_prepare_network_error", "model_prepare_failed", "fetch_failed"]);
const NETWORK_MARKS = [
  "httpsconnectionpool",
  "max retries exceeded",
  "connection refused",
  "connection reset",
  "connection aborted",
  "timed out",
  "timeout",
  "network",
  "temporary failure",
  "name or service not known",
];
const DISK_MARKS = ["no space left", "disk full", "errno 28", "not enough space"];

export function normalizePrepareErrorCode(code: string | null | undefined): string {
  const raw = (code ?? "").trim();
  if (raw === "") return "unknown";
  if (STABLE_CODES.has(raw) || RESUMABLE_CODES.has(raw)) return raw;
  const lower = raw.toLowerCase();
  if (NETWORK_MARKS.some((mark) => lower.includes(mark))) return "model_prepare_network_error";
  if (DISK_MARKS.some((mark) => lower.includes(mark))) return "model_prepare_disk_full";
  return raw;
}

export function isResumablePrepareCode(code: string): boolean {
  return RESUMABLE_CODES.has(code) || ["timeout", "connection", "network"].some((mark) => code.includes(mark));
}

export type PrepareCopyContext = { shipped: boolean; packaged: boolean };

function commonTips({ shipped }: PrepareCopyContext): string[] {
  return shipped
    ? ["重启应用以重新从安装包复制内置模型。", "点「重新检测 ASR」确认侧车仍在本机运行。", "若多次失败：点「清除模型缓存」后重启应用（会重新复制）。"]
    : ["在「环境 → 本机 ASR」点「一键准备」重试。", "点「重新检测 ASR」确认服务仍在本机运行。", "若多次失败：检查网络/代理/VPN，或更换网络后再试。"];
}

const DEV_ENGINE_TIP = "请按「启动本地 ASR」一节重新构建并重启开发侧车。";

// Headline and tips for a normalised failure code.
export function describePrepareModelFailure(code: string, ctx: PrepareCopyContext): PrepareModelFailure {
  const { shipped, packaged } = ctx;
  const common = commonTips(ctx);
  const by = (s: string, other: string) => (shipped ? s : other);
  switch (code) {
    case "funasr_not_installed":
      return {
        headline: withEngineName(lastReportedEngineNames().engine, "当前 ASR 进程未加载", "（或缺少依赖）。"),
        tips: packaged
          ? ["请在「环境 → 本机 ASR」点「一键准备本机 ASR」或「重试内置侧车」。", "若模型未就绪，请完全退出应用后重新打开（会重新从安装包复制内置模型）。"]
          : [DEV_ENGINE_TIP, "模型未就绪时可在开发侧车的模型目录中补齐模型。"],
      };
    case "modelscope_not_installed":
      return {
        headline: by("内置模型复制环境异常（不应出现 ModelScope 下载）。", "缺少 ModelScope 客户端，无法拉取模型权重。"),
        tips: [
          ...(packaged
            ? ["Release 包不应走 ModelScope 下载；请完全退出应用后重新打开以重新复制内置模型。", "若仍出现此错误，请点「清除模型缓存」后重启，或重装最新版本。"]
            : [DEV_ENGINE_TIP]),
          ...common,
        ],
      };
    case "model_prepare_disk_full":
      return {
        headline: by("磁盘剩余空间不足，无法复制内置模型。", "磁盘剩余空间不足，无法写入模型缓存。"),
        tips: ["清理系统盘或应用数据盘，至少留出数 GB 余量（策略建议预留约 5GB 总预算）。", "点「打开应用数据目录」查看 models 占用，必要时删除旧缓存后再试。", ...common],
      };
    case "model_prepare_incomplete":
      return {
        headline: by("内置模型复制未完整落盘，缓存目录里仍是半成品。", "模型下载未完整落盘，缓存目录里仍是半成品。"),
        tips: [
          ...(shipped
            ? ["点「清除模型缓存」后完全退出并重新打开应用（会重新从安装包复制）。", "若仍复现：确认安装包内 bundled-asr-models 约 1.1 GB。"]
            : ["先结束当前转写，再删除对应模型缓存目录后重新点「一键准备」。", "若仍复现：检查网络/VPN，避免在下载过程中中断 kerno-asr 进程。"]),
          ...common,
        ],
      };
    case "vad_prepare_incomplete":
      return {
        headline: by("辅助 VAD 模型未完整复制，当前仍不能稳定转写。", "辅助 VAD 模型未完整落盘，当前仍不能稳定转写。"),
        tips: [
          ...(shipped
            ? ["点「清除模型缓存」后重启应用，让主模型与 VAD/标点一起重新复制。"]
            : ["删除对应 VAD 缓存目录后重新点「一键准备」，让主模型与辅助模型一起补齐。", "若多次复现：检查网络/VPN，避免在下载过程中中断 kerno-asr 进程。"]),
          ...common,
        ],
      };
    case "model_manifest_path_missing":
      return {
        headline: "已启用模型清单校验，但找不到校验清单文件。",
        tips: ["若设置了 KERNO_MODEL_VERIFY_MANIFEST，请确认路径正确且进程可读。", "不需要校验时，可在启动 ASR 的环境中移除此变量。"],
      };
    case "client_timeout":
      return {
        headline: by("内置模型复制等待超过 15 分钟仍未完成。", "下载等待超过 15 分钟仍未完成。"),
        tips: [
          ...(shipped
            ? ["复制大文件在磁盘较慢时可能耗时较久；请确认未休眠并保持应用前台。"]
            : ["大文件在网络较慢时可能超时；请换更稳定网络后重试（支持断点续传）。", "确认未休眠/断网；必要时在终端直接观察 ASR 日志。"]),
          ...common,
        ],
      };
    case "model_prepare_network_error":
      return {
        headline: by("内置模型复制中断（不应依赖网络）。", "模型下载因网络中断失败（已保留已下载部分，可续传）。"),
        tips: shipped
          ? common
          : ["请先稳定 VPN/代理（建议全程保持同一网络），再点「一键准备」。", "若进度长时间不动：稍候后重新点「一键准备」。", "ModelScope 会跳过已落盘文件，不会从零开始。", ...common],
      };
    case "fetch_failed":
      return {
        headline: "无法连接本机 ASR 侧车（8741）。",
        tips: [
          ...(packaged
            ? [
                "请在「环境 → 本机 ASR」点「一键准备本机 ASR」或「重试内置侧车」。",
                "点「刷新状态」确认侧车 /health 正常。",
                "若磁盘已有模型但仍显示未缓存：请点「一键准备本机 ASR」后再「刷新状态」。",
              ]
            : [DEV_ENGINE_TIP, "点「刷新状态」确认侧车 /health 正常。"]),
          ...common,
        ],
      };
  }
  if (code.includes("sha256_mismatch") || code.includes("manifest_")) {
    return {
      headline: "模型文件与清单校验不一致。",
      tips: ["若使用固定清单发布，请核对 SHA256 是否与当前缓存文件一致。", "开发环境可删除对应缓存目录后重新下载，或更新校验清单。"],
    };
  }
  if (code.startsWith("http_")) return { headline: `请求失败（${code}）。`, tips: common };
  const shown = code.length > 120 ? `${code.slice(0, 120)}…` : code;
  return { headline: by(`内置模型准备失败（${shown}）。`, `模型准备失败（${shown}）。`), tips: common };
}
