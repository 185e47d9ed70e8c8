// The setup wizard's five steps and its outcome, read from a setup diagnosis and the state of a
// running preparation; the free-space text of the model directory.
import type { AsrSetupReport } from "../../ipc/asrSetupApi";
import { formatSupervisorPhaseLabel, launchReportFromSupervisor } from "./asrEnvPresentation";
import { engineRuntimeLoaded, withEngineName } from "./engineNaming";

export type AsrSetupStepId = "diagnose" | "sidecar" | "health" | "model" | "done";
export type AsrSetupStepStatus = "pending" | "running" | "ok" | "error" | "skipped";
export type AsrSetupStep = { id: AsrSetupStepId; label: string; status: AsrSetupStepStatus; detail: string };
export type AsrSetupOutcome = "idle" | "running" | "blocked" | "ready" | "error";

// What the workspace knows about a running preparation and the selected model.
export type AsrSetupOverlay = {
  prepareBusy: boolean;
  prepareCancelling: boolean;
  prepareWizardDetail: string;
  selectedModelReady: boolean;
  shippedModelSetup: boolean;
};

const STEP_LABELS: Record<AsrSetupStepId, string> = {
  diagnose: "环境诊断",
  sidecar: "启动内置侧车",
  health: "检测 ASR 能力",
  model: "准备当前所选模型",
  done: "完成",
};
export const SETUP_STEP_IDS: readonly AsrSetupStepId[] = ["diagnose", "sidecar", "health", "model", "done"];

export function initialSetupSteps(diagnoseRunning = false): AsrSetupStep[] {
  return SETUP_STEP_IDS.map((id) =>
    id === "diagnose" && diagnoseRunning
      ? { id, label: STEP_LABELS[id], status: "running", detail: "正在读取本机环境…" }
      : { id, label: STEP_LABELS[id], status: "pending", detail: "" },
  );
}

export function patchSetupStep(steps: AsrSetupStep[], id: AsrSetupStepId, status: AsrSetupStepStatus, detail: string): AsrSetupStep[] {
  return steps.map((step) => (step.id === id ? { ...step, status, detail } : step));
}

export function formatDiskFree(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes)) return "未知";
  const KiB = 1024;
  const MiB = KiB * 1024;
  const GiB = MiB * 1024;
  if (bytes >= GiB) return `${(bytes / GiB).toFixed(1)} GB`;
  if (bytes >= MiB) return `${Math.floor(bytes / MiB)} MB`;
  return `${Math.floor(bytes / KiB)} KB`;
}

function diagnoseDetail(report: AsrSetupReport, shipped: boolean): string {
  const s = report.supervisor;
  if (s?.lrcInstallPhase) return `LRC 安装中：${s.lrcInstallPhase}`;
  const job = s?.prepareJobId;
  if (s?.preparePhase === "stale") return shipped ? "内置模型复制可能卡住" : job ? `模型下载可能卡住（${job}）` : "模型下载可能卡住";
  if (s?.preparePhase === "running") return shipped ? "正在从安装包复制内置模型" : job ? `模型下载中（${job}）` : "模型下载中";
  if (s?.preparePhase) return `模型准备：${s.preparePhase}`;
  return report.summaryLines[0] ?? "诊断完成";
}

// The name an answering engine gave itself.
const answeringEngineName = (report: AsrSetupReport) => (report.health.healthReachable ? (report.health.engineName ?? null) : null);

const RUNNING_PHASES = new Set(["spawning", "warming", "probing", "stopping"]);

function sidecarStep(report: AsrSetupReport): [AsrSetupStepStatus, string] {
  const s = report.supervisor;
  if (report.sidecarIntegrity === "corrupt") return ["error", "内置侧车包损坏"];
  if (report.portStatus === "foreign" || s?.portStatus === "foreign") {
    return report.blockingIssue ? ["error", report.portDetail || "8741 端口冲突"] : ["pending", report.portDetail || "待启动或端口占用"];
  }
  if (report.health.healthReachable || s?.phase === "ready") return ["skipped", report.bundledAvailable ? "侧车进程已连接" : "ASR 服务已连接"];
  const label = formatSupervisorPhaseLabel(s?.phase);
  if (s && RUNNING_PHASES.has(s.phase)) return ["running", label];
  if (s && (s.phase === "degraded" || (s.phase === "stopped" && (s.lastErrorCode ?? "").trim() !== ""))) {
    return ["error", launchReportFromSupervisor(s)?.detail ?? label];
  }
  if (s?.phase === "unmanaged") return ["skipped", label];
  if (report.bundledAvailable) return ["pending", label];
  return ["skipped", "无内置侧车包"];
}

function modelStep(report: AsrSetupReport, o: AsrSetupOverlay): [AsrSetupStepStatus, string] {
  const h = report.health;
  if (o.prepareBusy) return ["running", o.prepareWizardDetail];
  if (o.prepareCancelling) return ["running", o.shippedModelSetup ? "正在复制内置模型…" : "正在取消下载…"];
  if (o.selectedModelReady) return ["ok", "当前所选模型已就绪"];
  if (h.funasrDefaultModelCached && !h.funasrVadModelCached) return ["error", "VAD 模型未完成"];
  if (report.diskLow && h.funasrReady) return ["error", "磁盘空间不足"];
  if (h.funasrReady) return ["pending", o.shippedModelSetup ? "待从安装包复制" : "待下载模型"];
  return ["pending", withEngineName(answeringEngineName(report), "待", "就绪")];
}

const quiet = (o: AsrSetupOverlay) => o.selectedModelReady && !o.prepareBusy && !o.prepareCancelling;

export function stepsFromReport(report: AsrSetupReport, overlay: AsrSetupOverlay): AsrSetupStep[] {
  const h = report.health;
  const [sidecarStatus, sidecarDetail] = sidecarStep(report);
  const [modelStatus, modelDetail] = modelStep(report, overlay);
  const health: [AsrSetupStepStatus, string] = h.healthReachable
    ? h.funasrReady
      ? ["ok", engineRuntimeLoaded(answeringEngineName(report))]
      : ["error", withEngineName(answeringEngineName(report), "", "未就绪")]
    : ["pending", "待检测"];
  const statuses: Record<AsrSetupStepId, [AsrSetupStepStatus, string]> = {
    diagnose: ["ok", diagnoseDetail(report, overlay.shippedModelSetup)],
    sidecar: [sidecarStatus, sidecarDetail],
    health,
    model: [modelStatus, modelDetail],
    done: quiet(overlay) ? ["ok", "可开始转写"] : ["pending", ""],
  };
  return SETUP_STEP_IDS.map((id) => ({ id, label: STEP_LABELS[id], status: statuses[id][0], detail: statuses[id][1] }));
}

export function outcomeFromReport(report: AsrSetupReport, overlay: AsrSetupOverlay): AsrSetupOutcome {
  if (quiet(overlay)) return "ready";
  if (report.blockingIssue) return "blocked";
  if (report.sidecarIntegrity === "corrupt" || (report.health.healthReachable && !report.health.funasrReady)) return "error";
  return "idle";
}
