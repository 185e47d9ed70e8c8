// Bringing the engine onto the selected model: write the preferences, restart the shipped
// engine and wait until it reports the selection.
import { isDefaultBundledAsrTarget } from "../../config/env";
import { asrSupervisorSnapshot } from "../../ipc/asrSetupApi";
import { shellCommandErrorMessage } from "../../ipc/commandError";
import { retryBundledAsrSidecar, setLocalAsrHubModelPref, setLocalAsrRecognitionLanguagePref } from "../../ipc/projectAsrMaintenanceApi";
import { fetchAsrHealthCaps, pollLoopbackHealthUntil, type AsrHealthCapabilities } from "./asrHealth";
import { launchReportFromSupervisor } from "./asrEnvPresentation";
import {
  buildLocalAsrCatalogView,
  DEFAULT_LOCAL_ASR_RECOGNITION_LANGUAGE,
  catalogEntryForHub,
  computeLocalAsrTranscribeReady,
  resolveLocalAsrHubModelId,
  sidecarConfigMatchesHub,
  sidecarRecognitionLanguageMatchesSelection,
  migrateDeprecatedHubModelId,
  type LocalAsrCatalogItem,
} from "./localAsrModelCatalog";

export type LocalAsrSetupSelectionContext = {
  selectedHubModelId: string;
  catalogStatus: LocalAsrCatalogItem[] | null;
  recognitionLanguage: string;
  asyncTranscribeCapable: boolean;
};

export type ApplyHubModelResult = { ok: true; ready: boolean; message: string } | { ok: false; message: string; manualRestart?: boolean };

export const APPLY_TIMEOUT_MS = 120_000;
const APPLY_POLL_MS = 90_000;

export function applyTimeoutMessage(packaged: boolean): string {
  return packaged
    ? "应用模型超时（120 秒）。请点「重试内置侧车」或「一键准备本机 ASR」。"
    : "应用模型超时（120 秒）。请手动重启开发侧车后再点「刷新状态」。";
}

export function isLoopbackTranscribeReadyForSelection(caps: AsrHealthCapabilities | null, selection: LocalAsrSetupSelectionContext): boolean {
  const r = computeLocalAsrTranscribeReady("ok", caps, selection.selectedHubModelId, selection.catalogStatus);
  return r.ready && r.sidecarMatchesSelection;
}

export function shouldSkipSidecarRestartForSelection(caps: AsrHealthCapabilities | null, selection: LocalAsrSetupSelectionContext): boolean {
  if (!caps || !selection.asyncTranscribeCapable || caps.funasr_ready !== true) return false;
  if (!sidecarRecognitionLanguageMatchesSelection(caps.funasr_language, selection.recognitionLanguage)) return false;
  const hub = resolveLocalAsrHubModelId(selection.selectedHubModelId);
  const loaded = (caps.funasr_loaded_model_id ?? "").trim();
  if (loaded !== "" && migrateDeprecatedHubModelId(loaded) !== hub) return false;
  return migrateDeprecatedHubModelId(caps.funasr_model_id ?? "") === hub && isLoopbackTranscribeReadyForSelection(caps, selection);
}

async function writePreferences(hub: string, language: string): Promise<void> {
  await setLocalAsrRecognitionLanguagePref(language, false);
  await setLocalAsrHubModelPref(hub, false);
}

async function failedLaunchDetail(): Promise<string | null> {
  try {
    const report = launchReportFromSupervisor(await asrSupervisorSnapshot());
    return report && !report.success && report.detail ? report.detail : null;
  } catch {
    return null;
  }
}

export async function applyHubModelToSidecar(
  selection: LocalAsrSetupSelectionContext,
  progress: (message: string) => void,
  packaged: boolean,
): Promise<ApplyHubModelResult> {
  const hub = resolveLocalAsrHubModelId(selection.selectedHubModelId);
  const label = catalogEntryForHub(hub)?.label ?? hub;
  const language = selection.recognitionLanguage || DEFAULT_LOCAL_ASR_RECOGNITION_LANGUAGE;
  const caps = await fetchAsrHealthCaps();
  if (shouldSkipSidecarRestartForSelection(caps, selection)) {
    await writePreferences(hub, language);
    return { ok: true, ready: true, message: "侧车已在运行所选模型，无需重启。" };
  }
  if (!isDefaultBundledAsrTarget()) {
    await writePreferences(hub, language);
    return { ok: false, manualRestart: true, message: `已保存模型偏好。请手动重启开发侧车以加载 ${label}，再点「刷新状态」。` };
  }
  progress("正在保存模型偏好…");
  await writePreferences(hub, language);
  progress("正在重启侧车（约 10–45 秒）…");
  try {
    await retryBundledAsrSidecar();
  } catch (error) {
    const after = packaged
      ? "侧车重启失败。请在「环境 → 本机 ASR」点「重试内置侧车」或「一键准备本机 ASR」；仍失败请完全退出应用后重新打开。"
      : "侧车重启失败。请查看开发侧车日志，并按「启动本地 ASR」一节手动启动。";
    return { ok: false, manualRestart: true, message: `侧车重启失败：${shellCommandErrorMessage(error)}。${after}` };
  }
  progress(`正在等待侧车加载 ${label}…`);
  const answer = await pollLoopbackHealthUntil(APPLY_POLL_MS, 1_000, (c) => sidecarConfigMatchesHub(c, hub, language));
  if (answer && sidecarConfigMatchesHub(answer, hub, language)) {
    if (isLoopbackTranscribeReadyForSelection(answer, selection)) return { ok: true, ready: true, message: `侧车已切换为 ${label}，可以开始转写。` };
    const next = isDefaultBundledAsrTarget() ? "若尚未就绪，请重启应用以重新复制内置模型。" : "请先点「一键准备」完成模型准备后再转写。";
    return { ok: true, ready: false, message: `侧车已切换为 ${label}。${next}` };
  }
  if (answer) {
    const running = answer.funasr_loaded_model_id || answer.funasr_model_id || "未知模型";
    return { ok: false, message: `侧车已恢复，但仍运行 ${running}。请点「重试内置侧车」后再试。` };
  }
  const detail = await failedLaunchDetail();
  const base = "侧车重启后未响应 /health。请点「重试内置侧车」，或完全退出应用后再打开。";
  return { ok: false, manualRestart: true, message: detail ? `${base}\n\n${detail}` : base };
}

export async function snapshotSelectedModelPrepare(selection: LocalAsrSetupSelectionContext) {
  const caps = await fetchAsrHealthCaps();
  const hub = resolveLocalAsrHubModelId(selection.selectedHubModelId);
  const readiness = computeLocalAsrTranscribeReady(caps ? "ok" : "error", caps, hub, selection.catalogStatus);
  const item = buildLocalAsrCatalogView(caps, selection.catalogStatus, hub).find((view) => view.hub_model_id === hub);
  return {
    hub,
    label: catalogEntryForHub(hub)?.label ?? "当前所选模型",
    ready: readiness.ready,
    sidecarMatchesSelection: readiness.sidecarMatchesSelection,
    diskPrepared: (item?.cached ?? false) && readiness.sidecarMatchesSelection,
  };
}

// True when the engine was restarted.
export async function syncBundledSidecarToPreferredHub(selection: LocalAsrSetupSelectionContext): Promise<boolean> {
  const caps = await fetchAsrHealthCaps();
  const hub = resolveLocalAsrHubModelId(selection.selectedHubModelId);
  const language = selection.recognitionLanguage || DEFAULT_LOCAL_ASR_RECOGNITION_LANGUAGE;
  await writePreferences(hub, language);
  if (shouldSkipSidecarRestartForSelection(caps, selection)) return false;
  await retryBundledAsrSidecar();
  return true;
}
