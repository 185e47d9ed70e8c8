// One presentation of the local engine's state shared by the top-bar chip, the settings page,
// the banners and the transcription preflight, plus the launch report and phase texts.
import type { BundledAsrLaunchReport, SupervisorPhase, SupervisorSnapshot } from "../../ipc/asrTypes";
import type { EnvStatusTone } from "../theme/styleConstants";
import type { AsrHealthCapabilities, ModelMemoryState } from "./asrHealth";
import { withEngineName } from "./engineNaming";
import {
  computeLocalAsrTranscribeReady,
  unappliedRecognitionLanguageMessage,
  unservedRecognitionLanguageMessage,
  type LanguageTextPlace,
  type LocalAsrCatalogItem,
} from "./localAsrModelCatalog";
import type { LocalAsrRecognitionLanguage } from "./recognitionLanguage";
import type { AsrHealthState } from "./asrHealthState";

export type BuildAsrEnvPresentationInput = {
  health: AsrHealthState;
  healthDetail: string;
  caps: AsrHealthCapabilities | null;
  selectedHubModelId?: string | null;
  catalogStatus?: LocalAsrCatalogItem[] | null;
  // The chosen recognition language; one the engine does not serve keeps it from being ready.
  recognitionLanguage?: LocalAsrRecognitionLanguage;
  desktopModelsRoot?: string | null;
  sidecarModelsRoot?: string | null;
  modelCacheBytes?: number | null;
  asyncTranscribeCapable?: boolean | null;
  prepareBusy?: boolean;
  prepareCancelling?: boolean;
  prepareProgress?: number;
  prepareStatusText?: string | null;
  seedingActive?: boolean;
  runtimeInstallRunning?: boolean;
  modelMemory?: ModelMemoryState;
  supervisor?: SupervisorSnapshot | null;
  // The application manages the engine (packaged texts) and talks to the engine it ships.
  packaged?: boolean;
  shippedModelSetup?: boolean;
};

export type AsrEnvStatusRow = { id: string; label: string; ok: boolean; text: string; warn: boolean };

export type AsrEnvPresentation = {
  health: AsrHealthState;
  transcribeReady: boolean;
  sidecarMatchesSelection: boolean;
  ffmpegOk: boolean;
  envOk: boolean;
  runtimeReady: boolean;
  tone: EnvStatusTone;
  chipLabel: string;
  chipOk: boolean;
  chipTitle: string;
  ffmpegChipOk: boolean;
  ffmpegChipTitle: string;
  statusRows: AsrEnvStatusRow[];
  bannerTitle: string;
  bannerDetail: string;
  blockReason: string | null;
  errorDetail: string | null;
  errorBannerMessage: string;
  connectedGuidance: string | null;
  ffmpegWarning: string | null;
  cachePathMismatch: boolean;
  cachePathMismatchDetail: string | null;
  modelsOnDiskButSidecarBlind: boolean;
  modelsOnDiskButSidecarBlindDetail: string | null;
  sidecarIdleSleeping: boolean;
};

export const ASR_CHIP_TITLE = "本机 ASR 是否可转写（当前所选模型）";
export const FFMPEG_CHIP_TITLE = "FFmpeg 是否可用";
export const ASR_RUNTIME_INSTALL_BLOCK = "本机 ASR 运行时安装中，暂不可转写。";
export const ASR_IDLE_BLOCK = "本机 ASR 已休眠：点「重试检测」或开始转写即可恢复，无需重装。";
const NO_CONNECTION = "无法连接本机 ASR，请检查侧车是否在运行。";
export const ENGINE_PENDING = "待侧车恢复后检测";

// Packaged and developer wording of the same statement.
const pick = (packaged: boolean, packagedText: string, developerText: string) => (packaged ? packagedText : developerText);

const trimSlashes = (path: string | null | undefined) => (path ?? "").trim().replace(/\/+$/, "");

export function modelsRootMismatch(desktopRoot: string | null | undefined, sidecarRoot: string | null | undefined): boolean {
  const desktop = trimSlashes(desktopRoot);
  const sidecar = trimSlashes(sidecarRoot);
  if (desktop === "" || sidecar === "") return desktop !== "" && sidecar === "";
  return desktop !== sidecar;
}

// What the engine can do as far as is known: its answer, or while it sleeps after an idle stop the
// last answer it gave (its languages and set-up do not change by sleeping).
export function knownEngineCaps(
  caps: AsrHealthCapabilities | null,
  idleSleeping: boolean,
  lastAnswer: AsrHealthCapabilities | null,
): AsrHealthCapabilities | null {
  return caps ?? (idleSleeping ? lastAnswer : null);
}

export function idleStoppedAfterSuccess(snapshot: SupervisorSnapshot | null | undefined): boolean {
  return !!snapshot && snapshot.phase === "stopped" && !(snapshot.lastErrorCode ?? "").trim() && snapshot.executableSource !== "none";
}

const LAUNCH_ERROR_TEXTS: Record<string, string> = {
  health_timeout:
    "已尝试启动安装包内的推理侧车，但在等待时间内未收到 /health 成功响应（若同时存在 CUDA 与 CPU 包，可能均已失败）。请确认本机 8741 端口未被其他 kerno-asr 占用；可设置 KERNO_SKIP_BUNDLED_ASR=1 后手动启动 ASR，或使用「导出诊断包」查看更多信息。",
  foreign_port: "8741 端口被其他程序占用。",
  port_foreign: "8741 端口被其他程序占用。",
  spawn_failed: "无法启动内置侧车可执行文件。",
  child_exited: "侧车进程在就绪前退出。",
  health_lost: "侧车曾就绪但后续 /health 不可用。",
  asr_warmup_failed: "侧车预热失败（不影响空闲回收后的再次启动）。",
};

const ATTEMPTED_PHASES: readonly SupervisorPhase[] = ["spawning", "warming", "degraded", "ready", "stopping"];

export function launchReportFromSupervisor(snapshot: SupervisorSnapshot | null | undefined): BundledAsrLaunchReport | null {
  if (!snapshot) return null;
  const idle = idleStoppedAfterSuccess(snapshot);
  const code = (snapshot.lastErrorCode ?? "").trim();
  const detail = code === "" ? undefined : (LAUNCH_ERROR_TEXTS[code] ?? code);
  return {
    attempted: ATTEMPTED_PHASES.includes(snapshot.phase) || idle,
    success: snapshot.phase === "ready" || idle,
    ...(detail ? { detail } : {}),
  };
}

const PHASE_LABELS: Record<string, string> = {
  idle: "侧车未启动",
  unmanaged: "外置 / 开发侧车",
  probing: "正在探测端口",
  stopping: "正在停止侧车",
  spawning: "正在启动侧车",
  warming: "侧车预热中",
  ready: "侧车已就绪",
  degraded: "侧车降级",
  stopped: "侧车已停止",
};

export function formatSupervisorPhaseLabel(phase: string | null | undefined): string {
  return PHASE_LABELS[phase ?? ""] ?? "侧车状态未知";
}

const DEVICE_NAMES: Record<string, string> = { mps: "MPS", cuda: "CUDA", cpu: "CPU" };

export function formatFunasrDeviceStatusText(device: string | null | undefined, source: string | null | undefined): string {
  const name = (device ?? "").trim();
  const shown = DEVICE_NAMES[name.toLowerCase()] ?? name;
  return `${shown} · ${source === "env" ? "环境变量" : "自动"}`;
}

export function funasrDeviceBannerHint(device: string | null | undefined, source: string | null | undefined): string | null {
  const name = (device ?? "").trim();
  if (name === "") return null;
  const via = source === "env" ? "（环境变量）" : "";
  switch (name) {
    case "mps":
      return `Apple 芯片加速（MPS）已启用${via}`;
    case "cuda":
      return `NVIDIA GPU（CUDA）已启用${via}`;
    case "cpu":
      return `当前使用 CPU 推理${via}`;
    default:
      return `推理设备：${formatFunasrDeviceStatusText(name, source)}`;
  }
}

// The chosen language keeps the engine from transcribing: it does not serve it, or it still runs
// another one until the choice is applied. Said on the 本机 ASR page and elsewhere.
type LanguageState = { kind: "unserved" | "unapplied"; onPage: string; elsewhere: string } | null;
const LANGUAGE_ROW_TEXTS = { unserved: "不支持所选语言", unapplied: "所选语言待应用" } as const;

function languageState(caps: AsrHealthCapabilities | null, chosen: LocalAsrRecognitionLanguage | undefined): LanguageState {
  if (!chosen) return null;
  const unserved = (place: LanguageTextPlace) => unservedRecognitionLanguageMessage(caps?.recognition_languages, chosen, place);
  const unapplied = (place: LanguageTextPlace) => unappliedRecognitionLanguageMessage(caps?.funasr_language, chosen, place);
  const refused = unserved("elsewhere");
  if (refused) return { kind: "unserved", onPage: unserved("engine_page") ?? refused, elsewhere: refused };
  const pending = unapplied("elsewhere");
  if (pending) return { kind: "unapplied", onPage: unapplied("engine_page") ?? pending, elsewhere: pending };
  return null;
}

const withHint = (text: string, hint: string | null) => (hint ? `${text}\n\n${hint}` : text);

type Basics = {
  envOk: boolean;
  ffmpegOk: boolean;
  runtimeReady: boolean;
  transcribeReady: boolean;
  sidecarMatchesSelection: boolean;
  effectivelyReady: boolean;
  language: LanguageState;
  idle: boolean;
  packaged: boolean;
  shipped: boolean;
};

function chipState(input: BuildAsrEnvPresentationInput, b: Basics): { chipLabel: string; tone: EnvStatusTone; bannerTitle: string } {
  if (b.idle) return { chipLabel: "ASR 已休眠", tone: "warn", bannerTitle: "本机 ASR · 已休眠" };
  if (input.health === "checking") return { chipLabel: "ASR 检测中", tone: "idle", bannerTitle: "本机 ASR · 检测中" };
  if (input.health === "error") return { chipLabel: "ASR 未连接", tone: "error", bannerTitle: "本机 ASR · 环境异常" };
  if (b.effectivelyReady) return { chipLabel: "ASR 就绪", tone: "ok", bannerTitle: "本机 ASR · 可直接转写" };
  return { chipLabel: "ASR 未就绪", tone: "warn", bannerTitle: "本机 ASR · 已连接" };
}

function bannerDetail(input: BuildAsrEnvPresentationInput, b: Basics, guidance: string | null, deviceHint: string | null): string {
  if (b.idle) return "空闲约 15 分钟后已自动停止侧车以节省内存。点「重试检测」或开始转写会重新拉起；也可点「重试内置侧车」。";
  if (input.health === "checking") return "正在检测 127.0.0.1:8741…";
  if (input.health === "error") return input.healthDetail.trim() || NO_CONNECTION;
  if (b.effectivelyReady) return withHint("侧车、FFmpeg 与模型已就绪，可直接转写。", deviceHint);
  if (!b.ffmpegOk) {
    return pick(
      b.packaged,
      "侧车已连接，但未检测到 FFmpeg。请点「一键准备」下载或修复侧车运行时。",
      "侧车已连接，但未检测到 FFmpeg。请安装 ffmpeg 与 ffprobe 并加入 PATH，然后重启开发侧车。",
    );
  }
  if (!b.runtimeReady) {
    const rest = b.shipped ? "未就绪，请完成侧车连接或等待内置模型复制完成。" : "未就绪，请准备模型或一键准备。";
    return withEngineName(input.caps?.engine, "", rest);
  }
  if (b.language) return b.language.onPage;
  return withHint(guidance ?? (b.shipped ? "内置模型尚未复制完成。" : "所选模型尚未齐备。"), deviceHint);
}

function blockReason(input: BuildAsrEnvPresentationInput, b: Basics): string | null {
  if (b.idle) return ASR_IDLE_BLOCK;
  if (input.health !== "ok" || !input.caps) return "本机 ASR 未就绪：请先在「环境 → 本机 ASR」完成侧车与模型准备。";
  if (input.asyncTranscribeCapable === false) {
    return pick(
      b.packaged,
      "侧车版本过旧。请在「环境 → 本机 ASR」应用并重启侧车或一键准备；仍失败请重装应用。",
      "侧车版本过旧（缺少 async 转写）。请在环境页应用并重启侧车，或重建内置侧车。",
    );
  }
  if (b.language) return b.language.elsewhere;
  if (b.transcribeReady) return null;
  if (!input.caps.ffmpeg_ok) {
    return pick(
      b.packaged,
      "未检测到 FFmpeg：请在「环境 → 本机 ASR」点「一键准备本机 ASR」修复侧车；仍失败请重装应用。",
      "未检测到 FFmpeg：请安装 ffmpeg/ffprobe 并加入 PATH，或重建内置侧车后重启 ASR。",
    );
  }
  if (!b.sidecarMatchesSelection) return "所选模型与侧车不一致：请先「应用并重启侧车」。";
  return b.shipped ? "所选模型未就绪：请等待内置模型复制完成或点「一键准备」。" : "所选模型未就绪：请先完成模型准备。";
}

function statusRows(input: BuildAsrEnvPresentationInput, b: Basics): AsrEnvStatusRow[] {
  const caps = input.caps;
  const row = (id: string, label: string, ok: boolean, text: string, warn = false): AsrEnvStatusRow => ({ id, label, ok, text, warn });
  const transcribeText = b.effectivelyReady
    ? "所选模型可转写"
    : input.asyncTranscribeCapable === false
      ? "侧车需升级"
      : b.language
        ? LANGUAGE_ROW_TEXTS[b.language.kind]
        : "不可用";
  const rows = [
    row("env", "环境", b.envOk, b.envOk ? "侧车已连接" : "连接失败"),
    row("ffmpeg", "FFmpeg", b.ffmpegOk, b.ffmpegOk ? "可用" : "未检测到"),
    row("runtime", "运行时", b.runtimeReady, b.runtimeReady ? withEngineName(caps?.engine, "", "就绪") : "未就绪"),
    row("transcribe", "转写", b.effectivelyReady, transcribeText),
  ];
  const device = (caps?.funasr_device ?? "").trim();
  if (b.envOk && device !== "") {
    const loaded = (caps?.funasr_loaded_device ?? "").trim();
    const text = formatFunasrDeviceStatusText(device, caps?.funasr_device_source);
    const differs = loaded !== "" && loaded !== device;
    rows.push(row("device", "推理设备", !differs, differs ? `${text}（已加载 ${loaded}，下次推理将重载）` : text, differs));
  }
  const pending = caps?.inference_queue_pending ?? 0;
  const running = caps?.inference_queue_running ?? 0;
  if (pending + running > 0) {
    const ahead = Math.max(0, pending - running);
    const state = running > 0 ? `正在推理 ${running} 个任务` : "推理空闲";
    rows.push(row("inference_queue", "推理队列", true, ahead > 0 ? `前方 ${ahead} 个任务排队 · ${state}` : state));
  }
  if (b.envOk && b.runtimeReady && input.modelMemory === "loaded") rows.push(row("model_memory", "权重内存", true, "已加载 · 占 RAM", true));
  if (b.envOk) return rows;
  // Without an answering engine nothing it reports is known: the rows wait for it instead of
  // listing failures it never reported.
  const unknown = input.health === "checking" ? "检测中" : ENGINE_PENDING;
  const waiting: Record<string, string> = { ffmpeg: unknown, runtime: unknown, transcribe: unknown };
  if (b.idle) waiting.env = "已休眠";
  else if (input.health === "checking") waiting.env = "检测中";
  return rows.map((r) => (waiting[r.id] ? { ...r, ok: false, warn: true, text: waiting[r.id] } : r));
}

type LongWorkOverlay = { title: string; detail: string; rows: Record<string, string>; block: string };

const clampProgress = (value: number | undefined) => Math.round(Math.min(100, Math.max(0, value ?? 0)));

function seedingOverlay(progress: number, shipped: boolean): LongWorkOverlay {
  const detail = progress > 0 ? `正在准备内置语音模型（${progress}%），完成后方可转写。无需联网。` : "正在准备内置语音模型，完成后方可转写。无需联网。";
  return {
    title: "本机 ASR · 正在准备内置模型",
    detail,
    rows: shipped ? { runtime: "复制中", transcribe: "准备中" } : { runtime: "下载中", transcribe: "下载中" },
    block: "正在从安装包复制内置语音模型，完成后方可转写。",
  };
}

const RUNTIME_INSTALL_OVERLAY: LongWorkOverlay = {
  title: "本机 ASR · 正在安装运行时",
  detail: "正在下载或安装本机 ASR 运行时组件，完成后方可转写。请保持应用开启并联网。",
  rows: { runtime: "安装中", transcribe: "等待运行时" },
  block: ASR_RUNTIME_INSTALL_BLOCK,
};

function longWorkOverlay(input: BuildAsrEnvPresentationInput, shipped: boolean): LongWorkOverlay | null {
  const progress = clampProgress(input.prepareProgress);
  if (input.seedingActive) return seedingOverlay(progress, shipped);
  if (input.runtimeInstallRunning) return RUNTIME_INSTALL_OVERLAY;
  if (input.prepareCancelling) {
    if (shipped) return seedingOverlay(progress, shipped);
    return {
      title: "本机 ASR · 正在取消下载",
      detail: "侧车将在当前文件传完后停止；完成后可重新点「一键准备」。",
      rows: { transcribe: "取消中" },
      block: "模型下载取消中，暂不可转写。",
    };
  }
  if (input.prepareBusy) {
    if (shipped) return seedingOverlay(progress, shipped);
    return {
      title: "本机 ASR · 正在下载模型",
      detail: input.prepareStatusText?.trim() || `正在下载所选模型（${progress}%），完成后方可转写。`,
      rows: { runtime: "下载中", transcribe: "下载中" },
      block: "所选模型正在下载，完成后方可转写。",
    };
  }
  return null;
}

function applyOverlay(p: AsrEnvPresentation, overlay: LongWorkOverlay): AsrEnvPresentation {
  return {
    ...p,
    transcribeReady: false,
    tone: "warn",
    chipLabel: "ASR 未就绪",
    chipOk: false,
    bannerTitle: overlay.title,
    bannerDetail: overlay.detail,
    statusRows: p.statusRows.map((r) => (overlay.rows[r.id] ? { ...r, ok: false, warn: true, text: overlay.rows[r.id] } : r)),
    blockReason: overlay.block,
  };
}

export function runtimeInstallBusyPresentation(p: AsrEnvPresentation): AsrEnvPresentation {
  return applyOverlay(p, RUNTIME_INSTALL_OVERLAY);
}

export function buildAsrEnvPresentation(input: BuildAsrEnvPresentationInput): AsrEnvPresentation {
  const caps = input.caps;
  const packaged = input.packaged ?? true;
  const shipped = input.shippedModelSetup ?? true;
  const envOk = input.health === "ok";
  const readiness = computeLocalAsrTranscribeReady(input.health, caps, input.selectedHubModelId, input.catalogStatus);
  const language = languageState(caps, input.recognitionLanguage);
  const ready = readiness.ready && language === null;
  const b: Basics = {
    envOk,
    ffmpegOk: caps?.ffmpeg_ok === true,
    runtimeReady: envOk && caps?.funasr_ready === true,
    transcribeReady: ready,
    sidecarMatchesSelection: readiness.sidecarMatchesSelection,
    effectivelyReady: ready && input.asyncTranscribeCapable !== false,
    language,
    idle: input.health === "error" && idleStoppedAfterSuccess(input.supervisor),
    packaged,
    shipped,
  };
  const sidecarRoot = input.sidecarModelsRoot ?? caps?.kerno_models_root ?? null;
  const cachePathMismatch = envOk && modelsRootMismatch(input.desktopModelsRoot, sidecarRoot);
  const blind = envOk && (input.modelCacheBytes ?? 0) > 0 && (sidecarRoot ?? "").trim() === "";
  const pathText = pick(
    packaged,
    "磁盘上已有模型，但当前侧车未指向应用缓存目录。请点「一键准备本机 ASR」或「重试内置侧车」，再点「刷新状态」。",
    "磁盘上已有模型，但当前侧车未指向应用缓存目录。请重启开发侧车（设置 KERNO_MODELS_ROOT 为应用缓存目录），再点「刷新状态」。",
  );
  let guidance: string | null = null;
  if (envOk && caps && !b.transcribeReady && !cachePathMismatch && !blind) {
    guidance = !b.sidecarMatchesSelection
      ? "所选模型未应用到侧车，请先「应用并重启侧车」。"
      : `模型或 VAD/标点未齐备（mode: ${caps.transcription_mode}）。${shipped ? "请重启应用以重新复制内置模型，或点「一键准备」。" : "请准备当前模型或切换已缓存模型。"}`;
  }
  const deviceHint = funasrDeviceBannerHint(caps?.funasr_device, caps?.funasr_device_source);
  const chip = chipState(input, b);
  const block = blockReason(input, b);
  const presentation: AsrEnvPresentation = {
    health: input.health,
    transcribeReady: b.transcribeReady,
    sidecarMatchesSelection: b.sidecarMatchesSelection,
    ffmpegOk: b.ffmpegOk,
    envOk,
    runtimeReady: b.runtimeReady,
    tone: chip.tone,
    chipLabel: chip.chipLabel,
    chipOk: b.effectivelyReady,
    chipTitle: ASR_CHIP_TITLE,
    // Only an engine that answers can report FFmpeg missing; without one the engine chip speaks.
    ffmpegChipOk: b.ffmpegOk || !envOk,
    ffmpegChipTitle: FFMPEG_CHIP_TITLE,
    statusRows: statusRows(input, b),
    bannerTitle: chip.bannerTitle,
    bannerDetail: bannerDetail(input, b, guidance, deviceHint),
    blockReason: block,
    errorDetail: input.health === "error" && !b.idle ? input.healthDetail.trim() || null : null,
    errorBannerMessage: b.idle ? ASR_IDLE_BLOCK : input.health === "error" ? (block ?? NO_CONNECTION) : "无法连接本机 ASR，请检查服务是否在运行。",
    connectedGuidance: guidance,
    ffmpegWarning:
      envOk && caps && !b.ffmpegOk
        ? pick(
            packaged,
            "未检测到 FFmpeg。FFmpeg 随侧车一并分发——请点「一键准备本机 ASR」修复侧车；仍失败请重装应用。",
            "未检测到 FFmpeg。请安装 ffmpeg 与 ffprobe 并加入 PATH，或重建内置侧车。",
          )
        : null,
    cachePathMismatch,
    cachePathMismatchDetail: cachePathMismatch ? pathText : null,
    modelsOnDiskButSidecarBlind: blind,
    modelsOnDiskButSidecarBlindDetail: blind ? pathText : null,
    sidecarIdleSleeping: b.idle,
  };
  const overlay = longWorkOverlay(input, shipped);
  return overlay ? applyOverlay(presentation, overlay) : presentation;
}

// While a transcription keeps the engine busy, a not-ready presentation gives way to the last
// ready one (a busy engine answers slowly and must not make the chip flicker).
export function stabilizeAsrPresentationDuringTranscribe(
  current: AsrEnvPresentation,
  lastStable: AsrEnvPresentation | null,
  transcribing: boolean,
): AsrEnvPresentation {
  if (current.chipOk || !transcribing || !lastStable) return current;
  return lastStable;
}
