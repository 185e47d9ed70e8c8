import type { BundledAsrLaunchReport } from "./asrTypes";
import { invoke } from "./core";
import type { WaveformPeaksCacheInfo } from "./waveformPeaksApi";

export type MediaBaseDirInfo = { mediaBaseDir: string; isCustom: boolean; appDataRoot: string; unavailable: boolean };
export type MediaBaseManagedSummary = { fileCount: number; projectCount: number; needsRelocate: boolean };
export type MediaBasePickPreview = { path: string; summary: MediaBaseManagedSummary };

export type AsrRuntimePaths = { appDataRoot: string; modelsRoot: string; modelscopeCache: string; huggingfaceCache: string };

export type AsrModelCacheInfo = {
  models_root: string;
  modelscope_cache: string;
  huggingface_cache: string;
  exists: boolean;
  total_bytes: number;
  manifest_path: string | null;
  manifest_exists: boolean;
};

export type BundledAsrModelsSeedResult = {
  status: "seeded" | "skipped_reseed" | "skipped_no_bundle";
  importedBytes: number;
  modelsRoot: string;
  modelscopeCache: string;
  packVersion: number;
  bundleId: string;
  seededAt: string;
  skippedReseed: boolean;
};

export type ClearOrphanWaveformPeaksResult = {
  cache: WaveformPeaksCacheInfo;
  gc: { removed_file_sets: number; removed_project_dirs: number; freed_bytes: number };
};

export async function installFunasrDepsInteractive(): Promise<string | null> {
  return invoke<string | null>("install_funasr_deps_interactive");
}

export async function bundledAsrLaunchReport(): Promise<BundledAsrLaunchReport> {
  return invoke<BundledAsrLaunchReport>("bundled_asr_launch_report");
}

export async function retryBundledAsrSidecar(): Promise<void> {
  return invoke<void>("retry_bundled_asr_sidecar");
}

export async function tryStartBundledAsrSidecar(): Promise<void> {
  return invoke<void>("try_start_bundled_asr_sidecar");
}

export async function asrAppManagesBundledSidecar(): Promise<boolean> {
  return invoke<boolean>("asr_app_manages_bundled_sidecar");
}

export async function killLoopbackAsrListenersCmd(): Promise<void> {
  return invoke<void>("kill_loopback_asr_listeners_cmd");
}

export async function openAppDataFolder(): Promise<void> {
  return invoke<void>("open_app_data_folder");
}

export async function getMediaBaseDirInfo(): Promise<MediaBaseDirInfo> {
  return invoke<MediaBaseDirInfo>("get_media_base_dir_info");
}

export async function getAppDataRootPath(): Promise<string> {
  return invoke<string>("get_app_data_root_path");
}

export async function setMediaBaseDirPref(path: string | null): Promise<MediaBaseDirInfo> {
  return invoke<MediaBaseDirInfo>("set_media_base_dir_pref", { path });
}

export async function pickMediaBaseDir(): Promise<MediaBaseDirInfo | null> {
  return invoke<MediaBaseDirInfo | null>("pick_media_base_dir");
}

export async function getMediaBaseManagedSummary(): Promise<MediaBaseManagedSummary> {
  return invoke<MediaBaseManagedSummary>("get_media_base_managed_summary");
}

export async function pickMediaBaseDirPreview(): Promise<MediaBasePickPreview | null> {
  return invoke<MediaBasePickPreview | null>("pick_media_base_dir_preview");
}

// A blank or absent path restores the default folder: it travels as "", never as null.
export async function commitMediaBaseDirChange(path: string | null | undefined, relocate: boolean): Promise<MediaBaseDirInfo> {
  return invoke<MediaBaseDirInfo>("commit_media_base_dir_change", { path: path?.trim() ?? "", relocate });
}

export async function getAsrRuntimePaths(): Promise<AsrRuntimePaths> {
  return invoke<AsrRuntimePaths>("get_asr_runtime_paths");
}

export async function asrModelCacheInfo(): Promise<AsrModelCacheInfo> {
  return invoke<AsrModelCacheInfo>("asr_model_cache_info");
}

export async function clearAsrModelCache(): Promise<AsrModelCacheInfo> {
  return invoke<AsrModelCacheInfo>("clear_asr_model_cache");
}

export async function seedBundledAsrModelsIfNeeded(): Promise<BundledAsrModelsSeedResult> {
  return invoke<BundledAsrModelsSeedResult>("seed_bundled_asr_models_if_needed");
}

export async function waveformPeaksCacheInfo(): Promise<WaveformPeaksCacheInfo> {
  return invoke<WaveformPeaksCacheInfo>("waveform_peaks_cache_info");
}

export async function clearOrphanWaveformPeaksCache(): Promise<ClearOrphanWaveformPeaksResult> {
  return invoke<ClearOrphanWaveformPeaksResult>("clear_orphan_waveform_peaks_cache");
}

export async function getLocalAsrHubModelPref(): Promise<string | null> {
  return invoke<string | null>("get_local_asr_hub_model_pref");
}

export async function setLocalAsrHubModelPref(hubModelId: string, restartSidecar = false): Promise<void> {
  return invoke<void>("set_local_asr_hub_model_pref", { hubModelId, restartSidecar });
}

export async function getLocalAsrRecognitionLanguagePref(): Promise<string> {
  return invoke<string>("get_local_asr_recognition_language_pref");
}

export async function setLocalAsrRecognitionLanguagePref(language: string, restartSidecar = false): Promise<void> {
  return invoke<void>("set_local_asr_recognition_language_pref", { language, restartSidecar });
}
