import type { AppBuildInfo } from "../ipc/appInfoApi";
import type { AsrSetupReport } from "../ipc/asrSetupApi";
import type { InstallProgress, SupervisorSnapshot } from "../ipc/asrTypes";
import type { InstalledRuntimeInfo, LocalRuntimeDiagnose } from "../ipc/localRuntimeApi";
import type { FileDetail, FileSummary, SegmentDto } from "../ipc/projectTypes";

export function buildInfoFixture(overrides: Partial<AppBuildInfo> = {}): AppBuildInfo {
  return {
    productName: "Kerno",
    version: "1.0.0",
    identifier: "studio.halvenmoor.kerno",
    platformOs: "linux",
    platformArch: "x86_64",
    shellProfile: "release",
    asrShellManaged: true,
    bundledSidecarBuild: null,
    appDataRoot: "/home/k/.local/share/studio.halvenmoor.kerno",
    dbPath: "/home/k/.local/share/studio.halvenmoor.kerno/kerno.sqlite3",
    ...overrides,
  };
}

// A file summary with empty counters; tests set what they look at.
export function fileSummaryFixture(overrides: Partial<FileSummary> & Pick<FileSummary, "id">): FileSummary {
  return {
    name: overrides.id,
    file_type: "paired",
    updated_at_ms: 0,
    duration_sec: null,
    segment_count: 0,
    draft_count: 0,
    first_proof_count: 0,
    finalized_count: 0,
    import_source_size: null,
    media_missing: false,
    ...overrides,
  };
}

// A file of project "p" as "load_file" answers it, without audio unless given.
export function fileDetailFixture(overrides: Partial<FileDetail> = {}): FileDetail {
  return {
    id: "f1",
    project_id: "p",
    name: "访谈.srt",
    file_type: "paired",
    audio_path: null,
    duration_sec: 10,
    segments: [],
    created_at_ms: 1,
    updated_at_ms: 1,
    ...overrides,
  };
}

// A segment record; the text defaults to the uid so that order shows in texts.
export function segmentFixture(uid: string | null, start: number, end: number, over: Partial<SegmentDto> = {}): SegmentDto {
  return {
    uid,
    idx: 0,
    start_sec: start,
    end_sec: end,
    text: uid ?? "",
    confidence: null,
    low_confidence: false,
    detail: null,
    kind: "speech",
    text_stage: "auto_transcribe",
    frozen: false,
    ...over,
  };
}

// The local engine's "/health" body: ready, on the default model, files complete, nothing loaded.
export function engineHealthFixture(overrides: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    status: "ok",
    service: "kerno-asr",
    transcription_mode: "funasr",
    engine: "PocketSphinx",
    model_label: "PocketSphinx 英语模型（en-US）",
    ffmpeg_ok: true,
    funasr_ready: true,
    funasr_model_id: "iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch",
    funasr_loaded_model_id: null,
    funasr_required_models_cached: true,
    selected_model_ready: false,
    funasr_language: "zh",
    ...overrides,
  };
}

// A supervisor snapshot of a ready shipped engine.
export function supervisorSnapshotFixture(overrides: Partial<SupervisorSnapshot> = {}): SupervisorSnapshot {
  return {
    runtimeSessionId: "s",
    launchGeneration: 1,
    phase: "ready",
    executableSource: "bundled_media",
    loopbackPort: 8741,
    healthFresh: true,
    localTokenManaged: true,
    lastTransitionMs: 0,
    warmupCompleted: true,
    lastActivityMs: 0,
    ...overrides,
  };
}

// A setup diagnosis of the shipped engine, reachable with its runtime; `health` overrides its flags.
export function asrSetupReportFixture(over: Partial<AsrSetupReport> = {}, health: Partial<AsrSetupReport["health"]> = {}): AsrSetupReport {
  return {
    portStatus: "kerno_asr",
    portDetail: null,
    bundledAvailable: true,
    sidecarIntegrity: "ok",
    bundledLaunch: { attempted: true, success: true },
    supervisor: supervisorSnapshotFixture(),
    health: {
      healthReachable: true,
      ffmpegOk: true,
      funasrImportOk: true,
      funasrReady: true,
      funasrDefaultModelCached: true,
      funasrVadModelCached: true,
      funasrRequiredModelsCached: true,
      readyForTranscribe: true,
      selectedModelReady: true,
      engineName: "PocketSphinx",
      modelLabel: "PocketSphinx 英语模型（en-US）",
      ...health,
    },
    modelsRoot: "/d/models",
    diskFreeBytes: 20 * 1024 ** 3,
    diskLow: false,
    readyForTranscribe: true,
    summaryLines: ["侧车已就绪"],
    blockingIssue: null,
    ...over,
  };
}

// The six default prompts as "get_llm_prompt_defaults" answers, short and distinct.
export const llmPromptDefaultsFixture = {
  stageBSystem: "B系统",
  stageBInstructions: "B指令",
  autoPunctuateSystem: "P系统",
  autoPunctuateInstructions: "P指令",
  exportPolishSystem: "E系统",
  exportPolishInstructions: "{line_count}{batch_note}{rule_hints}{body}",
};

// A runtime installer diagnosis with a good manifest offering 2.0.0 and nothing installed;
// `install` and `installed` override the progress and the installed-runtime record.
export function localRuntimeDiagnoseFixture(
  over: Partial<LocalRuntimeDiagnose> = {},
  install: Partial<InstallProgress> = {},
  installed: Partial<InstalledRuntimeInfo> = {},
): LocalRuntimeDiagnose {
  return {
    manifestConfigured: true,
    manifestSource: "https://runtime.example/manifest.json",
    manifestStatus: "ok",
    manifestIssue: null,
    manifestSignatureKeyId: null,
    availableVersion: "2.0.0",
    availableSizeBytes: null,
    requiredDiskBytes: null,
    freeDiskBytes: null,
    blockingIssue: null,
    ...over,
    install: { phase: "idle", message: "", downloadedBytes: null, totalBytes: null, version: null, error: null, ...install },
    installed: {
      status: "missing",
      rootDir: "/d/local_runtime/asr-sidecar",
      version: null,
      previousVersion: null,
      executablePath: null,
      detail: null,
      lastVerifyError: null,
      lastInstallPhase: null,
      ...installed,
    },
  };
}
