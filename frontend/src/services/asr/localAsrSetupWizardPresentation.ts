// Display texts of the setup wizard's runtime panel: the runtime installer's state turned into a
// status, hints, an alert, the download progress and which maintenance buttons apply; plus the
// wizard's own tests of an engine that already serves transcription and its disk line.
import { ENV_NAV } from "../env/envNav";
import type { AsrSetupReport } from "../../ipc/asrSetupApi";
import {
  isLocalRuntimeInstallRunning,
  isLocalRuntimeManifestInstallBlocked,
  type LocalRuntimeDiagnose,
  type LocalRuntimeInstallProgress,
} from "../localRuntime/localRuntimeContract";
import { formatDiskFree } from "./asrSetupSteps";

export type RuntimeDownloadProgress = { show: boolean; percent: number; label: string };

export type RuntimeInstallPresentation = {
  shortStatus: string;
  statusLine: string;
  supplementalLines: string[];
  alertLine: string | null;
  needsAttention: boolean;
  manifestInstallBlocked: boolean;
  runtimeInstallRunning: boolean;
  showDownloadAction: boolean;
  showDownloadProgress: boolean;
  downloadProgressPercent: number;
  downloadProgressLabel: string;
};

export type RuntimeMaintenanceActions = {
  canRevalidate: boolean;
  canClear: boolean;
  canRestorePrevious: boolean;
  showComponentMaintenance: boolean;
};

const PHASE_PROGRESS: Record<string, { percent: number; label: string }> = {
  downloading: { percent: 0, label: "下载中…" },
  installing: { percent: 50, label: "解压安装中…" },
  verifying: { percent: 50, label: "验证中…" },
};

export function computeRuntimeDownloadProgress(progress: LocalRuntimeInstallProgress | null | undefined): RuntimeDownloadProgress {
  if (!progress || !isLocalRuntimeInstallRunning(progress.phase)) return { show: false, percent: 0, label: "" };
  const { downloadedBytes: done, totalBytes: total } = progress;
  if (progress.phase === "downloading" && done !== null && done !== undefined && total !== null && total !== undefined && total > 0) {
    const percent = Math.min(100, Math.max(0, Math.round((done / total) * 100)));
    return { show: true, percent, label: `${formatDiskFree(done)} / ${formatDiskFree(total)} · ${percent}%` };
  }
  return { show: true, ...PHASE_PROGRESS[progress.phase] };
}

function presentationWithProgress(record: LocalRuntimeDiagnose, fields: Omit<RuntimeInstallPresentation, "showDownloadProgress" | "downloadProgressPercent" | "downloadProgressLabel">): RuntimeInstallPresentation {
  const progress = computeRuntimeDownloadProgress(record.install);
  return { ...fields, showDownloadProgress: progress.show, downloadProgressPercent: progress.percent, downloadProgressLabel: progress.label };
}

export function buildRuntimeInstallPresentation(record: LocalRuntimeDiagnose, options: { externalSidecarReady?: boolean } = {}): RuntimeInstallPresentation {
  const { install, installed } = record;
  const running = isLocalRuntimeInstallRunning(install.phase);
  const blocked = isLocalRuntimeManifestInstallBlocked(record);
  const external = options.externalSidecarReady === true;
  const missing = installed.status === "missing";
  const corrupt = installed.status === "corrupt";
  const isInstalled = installed.status === "installed";

  if (external && missing && !running) {
    return presentationWithProgress(record, {
      shortStatus: "使用当前侧车",
      statusLine: "转写由安装包内置侧车或本机 8741 服务提供；应用数据组件未安装。",
      supplementalLines: [
        blocked ? "应用内下载源暂不可用；当前转写不依赖应用数据侧车。" : "可将侧车安装到应用数据目录，便于 OTA 升级与损坏后自助修复。",
      ],
      alertLine: null,
      needsAttention: false,
      manifestInstallBlocked: blocked,
      runtimeInstallRunning: false,
      showDownloadAction: !blocked,
    });
  }

  const retained = install.phase === "error" && isInstalled;
  const updateAvailable = Boolean(record.availableVersion) && Boolean(installed.version) && record.availableVersion !== installed.version;
  const manifestDetail = record.manifestIssue ?? record.blockingIssue;

  let statusLine: string;
  if (running) statusLine = install.message;
  else if (retained) statusLine = record.blockingIssue ?? `升级失败，仍保留 ${installed.version ?? "当前版本"}`;
  else if (corrupt) statusLine = installed.detail ?? "组件损坏，请下载 / 修复或恢复上一版本。";
  else if (isInstalled) statusLine = installed.version ? `已安装 ${installed.version}` : "已安装";
  else if (blocked && manifestDetail) statusLine = "尚未安装 · 应用内下载不可用";
  else statusLine = record.blockingIssue ?? "尚未安装";

  let shortStatus: string;
  if (running) shortStatus = "安装中";
  else if (isInstalled) shortStatus = installed.version ?? "已安装";
  else if (corrupt) shortStatus = "损坏";
  else if (blocked && missing) shortStatus = "应用内不可用";
  else shortStatus = "未安装";

  const supplementalLines: string[] = [];
  if (blocked && missing && !external) supplementalLines.push(`开发环境见「${ENV_NAV.localAsr}」诊断，或运行 python -m kerno_asr。`);
  if (updateAvailable) supplementalLines.push(`可升级至 ${record.availableVersion}`);
  if (record.requiredDiskBytes) {
    const free = record.freeDiskBytes !== null && record.freeDiskBytes !== undefined ? `，可用 ${formatDiskFree(record.freeDiskBytes)}` : "";
    supplementalLines.push(`安装约需 ${formatDiskFree(record.requiredDiskBytes)}${free}`);
  }
  if (record.manifestIssue && record.manifestSignatureKeyId) supplementalLines.push(`签名 key：${record.manifestSignatureKeyId}`);

  const alertParts: string[] = [];
  if (blocked && missing && !external) {
    if (manifestDetail) alertParts.push(manifestDetail);
  } else if (record.manifestIssue) {
    alertParts.push(isInstalled ? `下载/升级已阻止：${record.manifestIssue}` : record.manifestIssue);
  }
  if (installed.lastVerifyError) alertParts.push(`验证失败：${installed.lastVerifyError}`);
  if (retained && install.error) alertParts.push(`升级未生效：${install.error}`);
  const joined = alertParts.join(" ");
  const alertLine = joined === "" || joined === statusLine ? null : joined;

  return presentationWithProgress(record, {
    shortStatus,
    statusLine,
    supplementalLines,
    alertLine,
    needsAttention: running || (blocked && !external) || corrupt || (missing && !external) || updateAvailable || alertLine !== null,
    manifestInstallBlocked: blocked,
    runtimeInstallRunning: running,
    showDownloadAction: !blocked || running,
  });
}

export function buildRuntimeMaintenanceActions(record: LocalRuntimeDiagnose, wizardBusy: boolean, runtimeInstallRunning: boolean): RuntimeMaintenanceActions {
  const busy = wizardBusy || runtimeInstallRunning;
  const canRevalidate = !busy && Boolean(record.installed.executablePath);
  const canClear = !busy && record.installed.status !== "missing";
  const canRestorePrevious = !busy && Boolean(record.installed.previousVersion);
  return { canRevalidate, canClear, canRestorePrevious, showComponentMaintenance: canRevalidate || canClear || canRestorePrevious };
}

// An engine that served and was stopped for idleness is still there: its sleep says nothing about
// what is installed.
export function isExternalSidecarSatisfyingSetup(report: AsrSetupReport | null | undefined, selectedModelReady?: boolean, engineAsleep = false): boolean {
  if (engineAsleep) return true;
  if (!report || !report.health.healthReachable) return false;
  if (report.portStatus === "kerno_asr") return true;
  if (report.bundledAvailable && report.sidecarIntegrity === "ok") return true;
  return selectedModelReady === true;
}

export function buildDiskMetaLine(report: AsrSetupReport | null | undefined): string | null {
  if (!report || !report.diskFreeBytes) return null;
  return `模型目录可用 ${formatDiskFree(report.diskFreeBytes)}${report.diskLow ? "（偏低）" : ""}`;
}
