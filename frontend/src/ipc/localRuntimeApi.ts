import type { DownloadStartResult, InstallProgress } from "./asrTypes";
import { invoke } from "./core";

export type InstalledRuntimeInfo = {
  status: "missing" | "installed" | "corrupt";
  version: string | null;
  previousVersion: string | null;
  executablePath: string | null;
  rootDir: string;
  detail: string | null;
  lastVerifyError: string | null;
  lastInstallPhase: string | null;
};

export type LocalRuntimeDiagnose = {
  manifestConfigured: boolean;
  manifestSource: string | null;
  manifestStatus: string;
  manifestIssue: string | null;
  manifestSignatureKeyId: string | null;
  availableVersion: string | null;
  availableSizeBytes: number | null;
  requiredDiskBytes: number | null;
  freeDiskBytes: number | null;
  install: InstallProgress;
  installed: InstalledRuntimeInfo;
  blockingIssue: string | null;
};

export type LocalRuntimeActionResult = { ok: boolean; reason?: string };

export async function localRuntimeDiagnose(): Promise<LocalRuntimeDiagnose> {
  return invoke<LocalRuntimeDiagnose>("local_runtime_diagnose");
}

export async function localRuntimeDownloadSidecar(): Promise<DownloadStartResult> {
  return invoke<DownloadStartResult>("local_runtime_download_sidecar");
}

export async function localRuntimeCancelDownload(): Promise<boolean> {
  return invoke<boolean>("local_runtime_cancel_download");
}

export async function localRuntimeRevalidateInstall(): Promise<LocalRuntimeActionResult> {
  return invoke<LocalRuntimeActionResult>("local_runtime_revalidate_install");
}

export async function localRuntimeClearInstall(): Promise<LocalRuntimeActionResult> {
  return invoke<LocalRuntimeActionResult>("local_runtime_clear_install");
}

export async function localRuntimeRestorePrevious(): Promise<LocalRuntimeActionResult> {
  return invoke<LocalRuntimeActionResult>("local_runtime_restore_previous");
}
