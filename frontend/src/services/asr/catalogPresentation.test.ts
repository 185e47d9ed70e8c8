import { beforeEach, describe, expect, test } from "vitest";
import { engineHealthFixture, supervisorSnapshotFixture } from "../../test/fixtures";
import { parseAsrHealthJson, type AsrHealthCapabilities } from "./asrHealth";
import {
  buildAsrEnvPresentation,
  formatSupervisorPhaseLabel,
  launchReportFromSupervisor,
  modelsRootMismatch,
  stabilizeAsrPresentationDuringTranscribe,
  type BuildAsrEnvPresentationInput,
} from "./asrEnvPresentation";
import {
  buildLocalAsrCatalogView,
  computeLocalAsrTranscribeReady,
  DEFAULT_LOCAL_ASR_HUB_MODEL_ID,
  hubModelNeedsPuncPrepare,
  LOCAL_ASR_HUB_MODEL_STORAGE_KEY,
  localRecognitionLanguageLine,
  offeredRecognitionLanguages,
  unservedRecognitionLanguageMessage,
  parseLocalAsrCatalogItems,
  readStoredLocalAsrRecognitionLanguage,
  resolveLocalAsrHubModelId,
  sidecarConfigMatchesHub,
} from "./localAsrModelCatalog";
import { shouldSkipSidecarRestartForSelection } from "./localAsrModelApply";
import { catalogOptionText } from "./asrModelCardPresentation";

const PARAFORMER = DEFAULT_LOCAL_ASR_HUB_MODEL_ID;
const caps = (overrides: Record<string, unknown> = {}): AsrHealthCapabilities => parseAsrHealthJson(engineHealthFixture(overrides))!;

const snapshot = supervisorSnapshotFixture;

beforeEach(() => localStorage.clear());

describe("hub id resolution", () => {
  test.each([
    ["iic/SenseVoiceSmall", PARAFORMER],
    ["  iic/SenseVoiceSmall ", PARAFORMER],
    [PARAFORMER, PARAFORMER],
    ["paraformer", PARAFORMER],
    ["", PARAFORMER],
    [null, PARAFORMER],
    ["org/other-model", "org/other-model"],
  ])("%j resolves to %s", (stored, resolved) => {
    expect(resolveLocalAsrHubModelId(stored)).toBe(resolved);
  });

  test("the readiness rule falls back to the stored selection", () => {
    localStorage.setItem(LOCAL_ASR_HUB_MODEL_STORAGE_KEY, "org/other-model");
    expect(computeLocalAsrTranscribeReady("ok", caps())).toEqual({ ready: false, sidecarMatchesSelection: false });
    localStorage.setItem(LOCAL_ASR_HUB_MODEL_STORAGE_KEY, "iic/SenseVoiceSmall");
    expect(computeLocalAsrTranscribeReady("ok", caps())).toEqual({ ready: true, sidecarMatchesSelection: true });
  });
});

describe("readiness rule", () => {
  test.each([
    ["health not ok", "error", caps(), false, false],
    ["no capabilities", "ok", null, false, false],
    ["engine on another model", "ok", caps({ funasr_model_id: "org/other" }), false, false],
    ["engine reports no model", "ok", caps({ funasr_model_id: null }), false, false],
    ["files complete, nothing loaded yet", "ok", caps(), true, true],
    ["selected model loaded", "ok", caps({ selected_model_ready: true, funasr_required_models_cached: false }), true, true],
    ["files incomplete", "ok", caps({ selected_model_ready: false, funasr_required_models_cached: false }), false, true],
    ["memory disagrees with another model loaded", "ok", caps({ model_memory_matches_config: false, funasr_loaded_model_id: "org/other" }), false, true],
    ["memory disagrees, nothing loaded", "ok", caps({ model_memory_matches_config: false, funasr_loaded_model_id: "" }), true, true],
    ["older engine, no memory flag, other model loaded", "ok", caps({ funasr_loaded_model_id: "org/other" }), false, true],
    ["older engine without selected_model_ready, files complete", "ok", caps({ selected_model_ready: undefined }), true, true],
    ["older engine, only the main model cached", "ok", caps({ selected_model_ready: undefined, funasr_required_models_cached: false, funasr_active_model_cached: true }), false, true],
  ] as const)("%s", (_name, health, c, ready, matching) => {
    expect(computeLocalAsrTranscribeReady(health, c, PARAFORMER, null)).toEqual({ ready, sidecarMatchesSelection: matching });
  });

  test("older engines take readiness from the catalogue status when the engine decides nothing", () => {
    const older = caps({ selected_model_ready: undefined, funasr_required_models_cached: false });
    const items = parseLocalAsrCatalogItems([{ hub_model_id: PARAFORMER, cached: true, ready_for_transcribe: true }, { label: "no id" }]);
    expect(items).toHaveLength(1);
    expect(computeLocalAsrTranscribeReady("ok", older, PARAFORMER, items)).toEqual({ ready: true, sidecarMatchesSelection: true });
    expect(parseLocalAsrCatalogItems([{ label: "no id" }])).toBeNull();
    expect(buildLocalAsrCatalogView(older, items, PARAFORMER)[0]).toMatchObject({ active: true, cached: true, ready_for_transcribe: true, label: PARAFORMER });
  });

  test("restart skip and configuration match need an engine language", () => {
    const selection = { selectedHubModelId: PARAFORMER, catalogStatus: null, recognitionLanguage: "zh", asyncTranscribeCapable: true };
    expect(shouldSkipSidecarRestartForSelection(caps(), selection)).toBe(true);
    expect(shouldSkipSidecarRestartForSelection(caps(), { ...selection, asyncTranscribeCapable: false })).toBe(false);
    expect(shouldSkipSidecarRestartForSelection(caps({ funasr_language: null }), selection)).toBe(false);
    expect(shouldSkipSidecarRestartForSelection(caps({ funasr_language: "en" }), selection)).toBe(false);
    expect(sidecarConfigMatchesHub(caps(), PARAFORMER, "zh")).toBe(true);
    expect(sidecarConfigMatchesHub(caps({ funasr_language: null }), PARAFORMER, "zh")).toBe(false);
    expect(sidecarConfigMatchesHub(caps({ funasr_loaded_model_id: "org/other" }), PARAFORMER, "zh")).toBe(false);
  });

  test.each([
    [PARAFORMER, true],
    ["iic/SenseVoiceSmall", true],
    ["org/fun-asr-nano-paraformer", false],
    ["org/Qwen-Audio", false],
    ["org/whisper-large", false],
  ])("punctuation need of %s is %s", (id, needs) => {
    expect(hubModelNeedsPuncPrepare(id)).toBe(needs);
  });
});

const input = (overrides: Partial<BuildAsrEnvPresentationInput> = {}): BuildAsrEnvPresentationInput => ({
  health: "ok",
  healthDetail: "",
  caps: caps(),
  selectedHubModelId: PARAFORMER,
  asyncTranscribeCapable: true,
  desktopModelsRoot: "/data/models",
  sidecarModelsRoot: "/data/models",
  ...overrides,
});

describe("engine presentation", () => {
  test.each([
    ["ready", input(), "ASR 就绪", "ok", "本机 ASR · 可直接转写", true],
    ["checking", input({ health: "checking", caps: null }), "ASR 检测中", "idle", "本机 ASR · 检测中", false],
    ["lost health", input({ health: "error", caps: null, supervisor: snapshot({ phase: "degraded", lastErrorCode: "health_lost" }) }), "ASR 未连接", "error", "本机 ASR · 环境异常", false],
    ["stopped after an error", input({ health: "error", caps: null, supervisor: snapshot({ phase: "stopped", lastErrorCode: "health_lost" }) }), "ASR 未连接", "error", "本机 ASR · 环境异常", false],
    ["idle sleep", input({ health: "error", caps: null, supervisor: snapshot({ phase: "stopped" }) }), "ASR 已休眠", "warn", "本机 ASR · 已休眠", false],
    ["stopped without a source is not sleep", input({ health: "error", caps: null, supervisor: snapshot({ phase: "stopped", executableSource: "none" }) }), "ASR 未连接", "error", "本机 ASR · 环境异常", false],
    ["connected, model not ready", input({ caps: caps({ funasr_required_models_cached: false }) }), "ASR 未就绪", "warn", "本机 ASR · 已连接", false],
    ["outdated engine", input({ asyncTranscribeCapable: false }), "ASR 未就绪", "warn", "本机 ASR · 已连接", false],
  ] as const)("%s", (_name, given, chipLabel, tone, bannerTitle, chipOk) => {
    const p = buildAsrEnvPresentation(given);
    expect({ chipLabel: p.chipLabel, tone: p.tone, bannerTitle: p.bannerTitle, chipOk: p.chipOk }).toEqual({ chipLabel, tone, bannerTitle, chipOk });
    expect(p.chipTitle).toBe("本机 ASR 是否可转写（当前所选模型）");
  });

  test("with no engine answering no FFmpeg chip shows and the model line says the engine is not running", () => {
    const noEngine = buildAsrEnvPresentation(input({ health: "error", caps: null, supervisor: snapshot({ phase: "degraded", lastErrorCode: "health_timeout" }) }));
    expect(noEngine.ffmpegChipOk).toBe(true);
    expect(noEngine.chipLabel).toBe("ASR 未连接");
    expect(buildAsrEnvPresentation(input({ caps: caps({ ffmpeg_ok: false }) })).ffmpegChipOk).toBe(false);
    const item = buildLocalAsrCatalogView(null, null, PARAFORMER)[0]!;
    expect(catalogOptionText(item, true, false)).toBe("PocketSphinx 英语模型（en-US） · 本机 ASR 未运行");
    const running = buildLocalAsrCatalogView(caps(), null, PARAFORMER)[0]!;
    expect(catalogOptionText(running, true, true)).toBe("PocketSphinx 英语模型（en-US） · 已就绪 · 运行中");
  });

  test("a chosen language the engine does not serve is not ready, and the block names it and the online service", () => {
    const served = caps({ recognition_languages: ["en"] });
    const refused = buildAsrEnvPresentation(input({ caps: served, recognitionLanguage: "zh" }));
    const sentence = "本机 ASR 只能识别英语，无法识别所选的中文录音。请在「环境 → 在线 STT」配置在线服务转写这段录音，或在「环境 → 本机 ASR」改选识别语言。";
    const onPage = "本机 ASR 只能识别英语，无法识别所选的中文录音。请在「环境 → 在线 STT」配置在线服务转写这段录音，或在下方「识别语言」改选。";
    expect(refused).toMatchObject({ transcribeReady: false, chipOk: false, chipLabel: "ASR 未就绪", bannerTitle: "本机 ASR · 已连接", bannerDetail: onPage, blockReason: sentence });
    expect(refused.statusRows.find((r) => r.id === "transcribe")).toMatchObject({ ok: false, text: "不支持所选语言" });
    for (const language of ["en", "auto"] as const) {
      const running = { ...served, funasr_language: language };
      expect(buildAsrEnvPresentation(input({ caps: running, recognitionLanguage: language }))).toMatchObject({ transcribeReady: true, chipLabel: "ASR 就绪", blockReason: null });
    }
    // An engine that does not list its languages is not judged.
    expect(buildAsrEnvPresentation(input({ caps: caps({ funasr_language: "ja" }), recognitionLanguage: "ja" })).transcribeReady).toBe(true);
  });

  test("a chosen language not yet applied to the running engine is not ready until it is", () => {
    const running = caps({ recognition_languages: ["en"], funasr_language: "auto" });
    const pending = buildAsrEnvPresentation(input({ caps: running, recognitionLanguage: "en" }));
    const sentence = "识别语言已改为英语，尚未生效：请在「环境 → 本机 ASR」点击「应用并重启侧车」后再转写。";
    expect(pending).toMatchObject({ transcribeReady: false, chipLabel: "ASR 未就绪", blockReason: sentence });
    expect(buildAsrEnvPresentation(input({ caps: { ...running, funasr_language: "en" }, recognitionLanguage: "en" }))).toMatchObject({ transcribeReady: true, blockReason: null });
  });

  test("idle sleep: banner, rows and block reason tell how to wake it, without an error detail", () => {
    const p = buildAsrEnvPresentation(input({ health: "error", healthDetail: "无法连接", caps: null, supervisor: snapshot({ phase: "stopped" }) }));
    expect(p.sidecarIdleSleeping).toBe(true);
    expect(p.errorDetail).toBeNull();
    expect(p.blockReason).toBe("本机 ASR 已休眠：点「重试检测」或开始转写即可恢复，无需重装。");
    expect(p.errorBannerMessage).toBe(p.blockReason);
    expect(p.bannerDetail).toMatch(/^空闲约 15 分钟后已自动停止侧车/);
    expect(p.statusRows.map((r) => [r.id, r.text, r.ok, r.warn])).toEqual([
      ["env", "已休眠", false, true],
      ["ffmpeg", "待侧车恢复后检测", false, true],
      ["runtime", "待侧车恢复后检测", false, true],
      ["transcribe", "待侧车恢复后检测", false, true],
    ]);
  });

  test("lost health: the health detail, the not-ready block and the error banner", () => {
    const p = buildAsrEnvPresentation(input({ health: "error", healthDetail: " 无法连接 http://127.0.0.1:8741/health：down ", caps: null }));
    expect(p.bannerDetail).toBe("无法连接 http://127.0.0.1:8741/health：down");
    expect(p.errorDetail).toBe("无法连接 http://127.0.0.1:8741/health：down");
    expect(p.blockReason).toBe("本机 ASR 未就绪：请先在「环境 → 本机 ASR」完成侧车与模型准备。");
    expect(p.errorBannerMessage).toBe(p.blockReason);
    expect(buildAsrEnvPresentation(input({ health: "error", caps: null })).bannerDetail).toBe("无法连接本机 ASR，请检查侧车是否在运行。");
  });

  test("outdated engine: row 侧车需升级 and the packaged or developer block reason", () => {
    const p = buildAsrEnvPresentation(input({ asyncTranscribeCapable: false }));
    expect(p.statusRows.find((r) => r.id === "transcribe")?.text).toBe("侧车需升级");
    expect(p.blockReason).toBe("侧车版本过旧。请在「环境 → 本机 ASR」应用并重启侧车或一键准备；仍失败请重装应用。");
    expect(buildAsrEnvPresentation(input({ asyncTranscribeCapable: false, packaged: false })).blockReason).toBe(
      "侧车版本过旧（缺少 async 转写）。请在环境页应用并重启侧车，或重建内置侧车。",
    );
  });

  test.each([
    ["ffmpeg missing", input({ caps: caps({ ffmpeg_ok: false, funasr_required_models_cached: false }) }), "未检测到 FFmpeg：请在「环境 → 本机 ASR」点「一键准备本机 ASR」修复侧车；仍失败请重装应用。"],
    ["other model", input({ selectedHubModelId: "org/other" }), "所选模型与侧车不一致：请先「应用并重启侧车」。"],
    ["model incomplete, shipped", input({ caps: caps({ funasr_required_models_cached: false }) }), "所选模型未就绪：请等待内置模型复制完成或点「一键准备」。"],
    ["model incomplete, own engine", input({ caps: caps({ funasr_required_models_cached: false }), shippedModelSetup: false }), "所选模型未就绪：请先完成模型准备。"],
    ["ready", input(), null],
  ] as const)("block reason when %s", (_name, given, reason) => {
    expect(buildAsrEnvPresentation(given).blockReason).toBe(reason);
  });

  test("ready banner carries the device hint; the device row marks a pending reload", () => {
    const p = buildAsrEnvPresentation(input({ caps: caps({ funasr_device: "cuda", funasr_device_source: "auto", funasr_loaded_device: "cpu" }) }));
    expect(p.bannerDetail).toBe("侧车、FFmpeg 与模型已就绪，可直接转写。\n\nNVIDIA GPU（CUDA）已启用");
    expect(p.statusRows.find((r) => r.id === "device")).toEqual({ id: "device", label: "推理设备", ok: false, warn: true, text: "CUDA · 自动（已加载 cpu，下次推理将重载）" });
  });

  test("the queue sentence counts the tasks ahead", () => {
    const row = (pending: number, running: number) =>
      buildAsrEnvPresentation(input({ caps: caps({ inference_queue_pending: pending, inference_queue_running: running }) })).statusRows.find((r) => r.id === "inference_queue")?.text;
    expect(row(3, 1)).toBe("前方 2 个任务排队 · 正在推理 1 个任务");
    expect(row(0, 2)).toBe("正在推理 2 个任务");
    expect(row(1, 0)).toBe("前方 1 个任务排队 · 推理空闲");
    expect(row(0, 0)).toBeUndefined();
  });

  test("loaded weights add the memory row", () => {
    const p = buildAsrEnvPresentation(input({ modelMemory: "loaded" }));
    expect(p.statusRows.at(-1)).toEqual({ id: "model_memory", label: "权重内存", ok: true, warn: true, text: "已加载 · 占 RAM" });
  });

  test("connected guidance names the missing step", () => {
    expect(buildAsrEnvPresentation(input({ selectedHubModelId: "org/other" })).connectedGuidance).toBe("所选模型未应用到侧车，请先「应用并重启侧车」。");
    expect(buildAsrEnvPresentation(input({ caps: caps({ funasr_required_models_cached: false }) })).bannerDetail).toBe(
      "模型或 VAD/标点未齐备（mode: funasr）。请重启应用以重新复制内置模型，或点「一键准备」。",
    );
  });

  test.each([
    ["/a/models/", "/a/models", false],
    ["/a/models", "/b/models", true],
    ["/a/models", "", true],
    ["", "/a/models", false],
    ["", "", false],
  ])("models roots %j and %j mismatch: %s", (desktop, engine, mismatch) => {
    expect(modelsRootMismatch(desktop, engine)).toBe(mismatch);
  });

  test("path texts only with health ok", () => {
    const p = buildAsrEnvPresentation(input({ sidecarModelsRoot: "/elsewhere" }));
    expect(p.cachePathMismatch).toBe(true);
    expect(p.cachePathMismatchDetail).toMatch(/^磁盘上已有模型，但当前侧车未指向应用缓存目录。/);
    expect(p.connectedGuidance).toBeNull();
    const blind = buildAsrEnvPresentation(input({ caps: caps({ kerno_models_root: null }), sidecarModelsRoot: null, desktopModelsRoot: null, modelCacheBytes: 10 }));
    expect(blind.modelsOnDiskButSidecarBlind).toBe(true);
    expect(buildAsrEnvPresentation(input({ health: "error", caps: null, sidecarModelsRoot: "/elsewhere" })).cachePathMismatch).toBe(false);
  });

  test.each([
    ["seeding", input({ seedingActive: true, prepareProgress: 36.6 }), "本机 ASR · 正在准备内置模型", "正在从安装包复制内置语音模型，完成后方可转写。", "复制中"],
    ["runtime install", input({ runtimeInstallRunning: true }), "本机 ASR · 正在安装运行时", "本机 ASR 运行时安装中，暂不可转写。", "安装中"],
    ["download of an own engine", input({ prepareBusy: true, prepareProgress: 37, shippedModelSetup: false }), "本机 ASR · 正在下载模型", "所选模型正在下载，完成后方可转写。", "下载中"],
    ["cancelling an own engine's download", input({ prepareCancelling: true, shippedModelSetup: false }), "本机 ASR · 正在取消下载", "模型下载取消中，暂不可转写。", "PocketSphinx 就绪"],
  ] as const)("long work overlay: %s", (_name, given, title, block, runtimeText) => {
    const p = buildAsrEnvPresentation(given);
    expect({ title: p.bannerTitle, block: p.blockReason, chip: p.chipLabel, ok: p.chipOk, tone: p.tone, ready: p.transcribeReady }).toEqual({
      title,
      block,
      chip: "ASR 未就绪",
      ok: false,
      tone: "warn",
      ready: false,
    });
    expect(p.statusRows.find((r) => r.id === "runtime")?.text).toBe(runtimeText);
  });

  test("the seeding detail shows the rounded progress only above 0", () => {
    expect(buildAsrEnvPresentation(input({ seedingActive: true, prepareProgress: 36.6 })).bannerDetail).toBe("正在准备内置语音模型（37%），完成后方可转写。无需联网。");
    expect(buildAsrEnvPresentation(input({ seedingActive: true, prepareProgress: -3 })).bannerDetail).toBe("正在准备内置语音模型，完成后方可转写。无需联网。");
  });

  test("a transcription keeps the last ready presentation on the chip", () => {
    const ready = buildAsrEnvPresentation(input());
    const lost = buildAsrEnvPresentation(input({ health: "error", caps: null }));
    expect(stabilizeAsrPresentationDuringTranscribe(lost, ready, true)).toBe(ready);
    expect(stabilizeAsrPresentationDuringTranscribe(lost, ready, false)).toBe(lost);
    expect(stabilizeAsrPresentationDuringTranscribe(lost, null, true)).toBe(lost);
  });
});

describe("launch report and phase labels", () => {
  test.each([
    [snapshot(), { attempted: true, success: true }],
    [snapshot({ phase: "stopped" }), { attempted: true, success: true }],
    [snapshot({ phase: "degraded", lastErrorCode: "health_lost" }), { attempted: true, success: false, detail: "侧车曾就绪但后续 /health 不可用。" }],
    [snapshot({ phase: "idle", lastErrorCode: " port_foreign " }), { attempted: false, success: false, detail: "8741 端口被其他程序占用。" }],
    [snapshot({ phase: "stopped", lastErrorCode: "weird_code" }), { attempted: false, success: false, detail: "weird_code" }],
  ])("%#", (given, report) => {
    expect(launchReportFromSupervisor(given)).toEqual(report);
  });

  test("phase labels", () => {
    expect(formatSupervisorPhaseLabel("ready")).toBe("侧车已就绪");
    expect(formatSupervisorPhaseLabel("unmanaged")).toBe("外置 / 开发侧车");
    expect(formatSupervisorPhaseLabel("martian")).toBe("侧车状态未知");
    expect(launchReportFromSupervisor(null)).toBeNull();
  });
});

describe("recognition languages", () => {
  test("the engine's languages are read from its health and decide what the settings offer", () => {
    expect(caps({ recognition_languages: ["en"] }).recognition_languages).toEqual(["en"]);
    expect(caps({ recognition_languages: ["xx"] }).recognition_languages).toBeUndefined();
    expect(caps({ recognition_languages: "en" }).recognition_languages).toBeUndefined();
    const ids = (served: ("en" | "zh")[] | undefined, chosen: "en" | "zh") => offeredRecognitionLanguages(served, chosen).map((l) => l.label);
    expect(ids(["en"], "en")).toEqual(["自动检测（本机只识别英语）", "英语"]);
    expect(ids(["en"], "zh")).toEqual(["中文（本机 ASR 不支持）", "自动检测（本机只识别英语）", "英语"]);
    expect(ids(["en", "zh"], "en")).toEqual(["中文", "自动检测", "英语"]);
    expect(ids(undefined, "zh")).toHaveLength(6);
  });

  // An engine of one language cannot detect another: "auto" is that language, said where it is
  // chosen and where a run starts; a stored "auto" stays a language the engine serves.
  test.each([
    ["auto", ["en"], "识别语言：自动检测（本机只识别英语）；其他语言的录音请改用在线 STT。"],
    ["auto", ["en", "zh"], "识别语言：自动检测"],
    ["auto", undefined, "识别语言：自动检测"],
    ["en", ["en"], "识别语言：英语"],
  ] as const)("a local run in %s on an engine serving %j", (chosen, served, line) => {
    expect(localRecognitionLanguageLine(chosen, served)).toBe(line);
    expect(unservedRecognitionLanguageMessage(served, chosen)).toBeNull();
  });

  test("without a stored choice the language is the one the shipped engine recognises", () => {
    expect(readStoredLocalAsrRecognitionLanguage()).toBe("en");
    localStorage.setItem("kerno.localAsr.recognitionLanguage", "zh");
    expect(readStoredLocalAsrRecognitionLanguage()).toBe("zh");
  });
});
