import type { AsrPortStatus, BundledAsrLaunchReport, SupervisorSnapshot } from "./asrTypes";
import { invoke } from "./core";

export type AsrSetupHealthSnapshot = {
  healthReachable: boolean;
  ffmpegOk: boolean;
  funasrImportOk: boolean;
  funasrReady: boolean;
  funasrDefaultModelCached: boolean;
  funasrVadModelCached: boolean;
  funasrRequiredModelsCached: boolean;
  readyForTranscribe: boolean;
  selectedModelReady: boolean;
  // What the engine calls itself and its model, when it answered and said.
  engineName?: string | null;
  modelLabel?: string | null;
};

export type AsrSetupReport = {
  portStatus: AsrPortStatus;
  portDetail: string | null;
  bundledAvailable: boolean;
  sidecarIntegrity: "ok" | "corrupt" | "unknown" | "not_installed";
  bundledLaunch: BundledAsrLaunchReport;
  supervisor: SupervisorSnapshot;
  health: AsrSetupHealthSnapshot;
  modelsRoot: string;
  diskFreeBytes: number | null;
  diskLow: boolean;
  readyForTranscribe: boolean;
  summaryLines: string[];
  blockingIssue: string | null;
};

export async function asrSetupDiagnose(): Promise<AsrSetupReport> {
  return invoke<AsrSetupReport>("asr_setup_diagnose");
}

export async function asrSupervisorSnapshot(): Promise<SupervisorSnapshot> {
  return invoke<SupervisorSnapshot>("asr_supervisor_snapshot");
}
