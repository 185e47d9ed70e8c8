import type { DownloadStartResult, InstallProgress } from "./asrTypes";
import { invoke } from "./core";

export type AsrCudaSidecarStatus = {
  platformSupported: boolean;
  nvidiaDetected: boolean;
  cudaInstalled: boolean;
  manifestConfigured: boolean;
  recommendDownload: boolean;
  manifestIssue: string | null;
  installedVersion: string | null;
  install: InstallProgress;
};

const RUNNING_PHASES = new Set(["downloading", "installing", "verifying"]);

export function isAsrCudaInstallRunning(phase: string | null | undefined): boolean {
  return phase != null && RUNNING_PHASES.has(phase);
}

export async function asrCudaSidecarStatus(): Promise<AsrCudaSidecarStatus> {
  return invoke<AsrCudaSidecarStatus>("asr_cuda_sidecar_status");
}

export async function asrDownloadCudaSidecar(): Promise<DownloadStartResult> {
  return invoke<DownloadStartResult>("asr_download_cuda_sidecar");
}

export async function asrCancelCudaSidecarDownload(): Promise<boolean> {
  return invoke<boolean>("asr_cancel_cuda_sidecar_download");
}
