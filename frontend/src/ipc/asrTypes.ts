// Records of the local engine's supervision, shared by several wrapper modules.

export type SupervisorPhase =
  | "idle"
  | "unmanaged"
  | "probing"
  | "stopping"
  | "spawning"
  | "warming"
  | "ready"
  | "degraded"
  | "stopped";

export type ExecutableSource = "none" | "bundled_media" | "lrc_installed" | "dev_source" | "external_listener";

export type AsrPortStatus = "free" | "kerno_asr" | "foreign";

export type SupervisorSnapshot = {
  runtimeSessionId: string;
  launchGeneration: number;
  phase: SupervisorPhase;
  executableSource: ExecutableSource;
  managedChildPid?: number;
  loopbackPort: number;
  portStatus?: AsrPortStatus;
  healthFresh: boolean;
  localTokenManaged: boolean;
  lastTransitionMs: number;
  lastErrorCode?: string;
  activeExecutable?: string;
  warmupCompleted: boolean;
  lastActivityMs: number;
  preparePhase?: string;
  prepareJobId?: string;
  lrcInstallPhase?: string;
};

export type BundledAsrLaunchReport = { attempted: boolean; success: boolean; detail?: string };

// The progress record of both installers (accelerated engine and runtime).
export type InstallProgress = {
  phase: string;
  message: string;
  downloadedBytes: number | null;
  totalBytes: number | null;
  version: string | null;
  error: string | null;
};

export type DownloadStartResult = { started: boolean; reason?: string };
