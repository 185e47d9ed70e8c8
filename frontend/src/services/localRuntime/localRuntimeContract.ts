// The front end's view of the runtime installer's records and the two predicates read across
// the front end: whether an installer job is busy and whether the download source blocks installs.
import type { InstallProgress } from "../../ipc/asrTypes";
import type { LocalRuntimeDiagnose } from "../../ipc/localRuntimeApi";

export type { InstalledRuntimeInfo, LocalRuntimeActionResult, LocalRuntimeDiagnose } from "../../ipc/localRuntimeApi";
export type { DownloadStartResult as LocalRuntimeDownloadResult } from "../../ipc/asrTypes";

export type LocalRuntimeInstallPhase = "idle" | "downloading" | "installing" | "verifying" | "installed" | "error" | "cancelled";
export type LocalRuntimeInstallProgress = InstallProgress;

const BUSY_PHASES: ReadonlySet<string> = new Set<LocalRuntimeInstallPhase>(["downloading", "installing", "verifying"]);
const BLOCKING_MANIFEST_STATUSES: ReadonlySet<string> = new Set(["error", "incompatible", "source_rejected", "signature_invalid"]);

export function isLocalRuntimeInstallRunning(phase: string | null | undefined): boolean {
  return phase !== null && phase !== undefined && BUSY_PHASES.has(phase);
}

export function isLocalRuntimeManifestInstallBlocked(record: LocalRuntimeDiagnose | null | undefined): boolean {
  if (!record || !record.manifestConfigured) return true;
  return BLOCKING_MANIFEST_STATUSES.has(record.manifestStatus);
}
