// The runtime panel's actions and the one-click preparation's ensure-installed step: each calls
// one installer command, follows a started job through the diagnosis and reports its outcome in
// the setup wizard's message line (and, for ensure-installed, its "sidecar" step).
import {
  localRuntimeCancelDownload,
  localRuntimeClearInstall,
  localRuntimeDownloadSidecar,
  localRuntimeRestorePrevious,
  localRuntimeRevalidateInstall,
} from "../../ipc/localRuntimeApi";
import type { AsrSetupOutcome, AsrSetupStepStatus } from "../asr/asrSetupSteps";
import { isLocalRuntimeManifestInstallBlocked, type LocalRuntimeDiagnose } from "./localRuntimeContract";
import { describeLocalRuntimeActionError, missingRuntimeDiagnoseMessage, retainedCurrentVersionMessage } from "./localRuntimeSetupHelpers";

export type LocalRuntimeActionContext = {
  refresh(): Promise<LocalRuntimeDiagnose | null>;
  wait(): Promise<LocalRuntimeDiagnose | null>;
  setMessage(message: string): void;
  setOutcome(outcome: AsrSetupOutcome): void;
  patchSidecarStep(status: AsrSetupStepStatus, detail: string): void;
  // Refreshes the engine environment once an action has ended.
  onEnvironmentRefresh?: () => Promise<unknown> | void;
};

export const CUDA_DOWNLOAD_RUNNING = "GPU 加速组件正在下载，请稍后再下载 / 修复语音识别组件。";

const isInstalled = (record: LocalRuntimeDiagnose | null) => record?.installed.status === "installed";

function report(ctx: LocalRuntimeActionContext, message: string, outcome: AsrSetupOutcome): void {
  ctx.setMessage(message);
  ctx.setOutcome(outcome);
}

// Runs one panel action: a failed command call is reported under the action's name, and the
// environment is refreshed afterwards whatever happened.
async function runAction(ctx: LocalRuntimeActionContext, name: string, body: () => Promise<void>): Promise<void> {
  try {
    await body();
  } catch (error) {
    report(ctx, describeLocalRuntimeActionError(name, error), "error");
  } finally {
    await Promise.resolve(ctx.onEnvironmentRefresh?.()).catch(() => undefined);
  }
}

async function followJob(ctx: LocalRuntimeActionContext): Promise<LocalRuntimeDiagnose | null> {
  await ctx.refresh();
  return ctx.wait();
}

export function downloadLocalRuntime(ctx: LocalRuntimeActionContext): Promise<void> {
  return runAction(ctx, "下载 / 修复语音识别组件", async () => {
    report(ctx, "", "running");
    const reply = await localRuntimeDownloadSidecar();
    if (!reply.started && reply.reason === "cuda_download_running") return report(ctx, CUDA_DOWNLOAD_RUNNING, "blocked");
    const record = await followJob(ctx);
    const retained = retainedCurrentVersionMessage(record);
    if (retained) return report(ctx, record?.blockingIssue ?? retained, "error");
    if (isInstalled(record)) return report(ctx, "本机语音识别组件已安装完成。", "idle");
    report(ctx, record?.blockingIssue ?? "本机语音识别组件安装失败。", record?.install.phase === "cancelled" ? "blocked" : "error");
  });
}

export function cancelLocalRuntime(ctx: LocalRuntimeActionContext): Promise<void> {
  return runAction(ctx, "取消语音识别组件下载", async () => {
    const cancelled = await localRuntimeCancelDownload();
    await ctx.refresh();
    report(ctx, cancelled ? "已请求取消本机语音识别组件下载。" : "当前没有正在进行的组件下载或验证任务。", "blocked");
  });
}

const REVALIDATE_REFUSALS: Record<string, string> = {
  not_installed: "当前没有可验证的应用数据侧车。请先下载安装语音识别组件。",
  not_revalidatable: "当前安装元数据已损坏，无法直接重新验证。请先清除已安装组件后重新下载。",
};

export function revalidateLocalRuntime(ctx: LocalRuntimeActionContext): Promise<void> {
  return runAction(ctx, "重新验证语音识别组件", async () => {
    report(ctx, "", "running");
    const reply = await localRuntimeRevalidateInstall();
    const refusal = reply.ok ? undefined : REVALIDATE_REFUSALS[reply.reason ?? ""];
    if (refusal) return report(ctx, refusal, "blocked");
    const record = await followJob(ctx);
    if (isInstalled(record)) return report(ctx, "本机语音识别组件验证通过。", "idle");
    report(ctx, record?.blockingIssue ?? "本机语音识别组件验证失败。", "error");
  });
}

const CLEAR_REFUSALS: Record<string, string> = {
  not_installed: "当前没有可清除的应用数据侧车。",
  already_running: "组件正在下载或验证中，暂时不能清除。",
};

export function clearLocalRuntime(ctx: LocalRuntimeActionContext): Promise<void> {
  return runAction(ctx, "清除语音识别组件", async () => {
    ctx.setMessage("");
    const reply = await localRuntimeClearInstall();
    await ctx.refresh();
    if (!reply.ok) return report(ctx, CLEAR_REFUSALS[reply.reason ?? ""] ?? CLEAR_REFUSALS.not_installed, "blocked");
    report(ctx, "已清除应用数据侧车，下次可重新下载安装或回退内置侧车。", "idle");
  });
}

export function restorePreviousLocalRuntime(ctx: LocalRuntimeActionContext): Promise<void> {
  return runAction(ctx, "恢复上一版本语音识别组件", async () => {
    report(ctx, "", "running");
    const reply = await localRuntimeRestorePrevious();
    if (!reply.ok && reply.reason === "no_previous") {
      report(ctx, "当前没有可恢复的上一版本侧车。", "blocked");
      await ctx.refresh();
      return;
    }
    const record = await followJob(ctx);
    if (isInstalled(record)) return report(ctx, "已恢复上一版本的本机语音识别组件。", "idle");
    report(ctx, record?.blockingIssue ?? "恢复上一版本的本机语音识别组件失败。", "error");
  });
}

// Makes sure a runtime is installed before the one-click preparation goes on; false ends the run.
export async function ensureLocalRuntimeInstalled(ctx: LocalRuntimeActionContext, reason: "missing" | "repair"): Promise<boolean> {
  const record = await ctx.refresh();
  if (!record) {
    ctx.patchSidecarStep("error", "读取应用内侧车状态失败");
    report(ctx, missingRuntimeDiagnoseMessage(), "error");
    return false;
  }
  if (isLocalRuntimeManifestInstallBlocked(record)) {
    ctx.patchSidecarStep("error", record.manifestIssue ?? "应用内侧车下载源当前不可用");
    report(ctx, record.manifestIssue ?? record.blockingIssue ?? "当前应用内侧车 manifest 暂不可用，无法自动下载或修复组件。", "blocked");
    return false;
  }
  if (isInstalled(record)) {
    ctx.patchSidecarStep("ok", "已检测到应用数据中的侧车运行时");
    return true;
  }
  ctx.patchSidecarStep("running", reason === "repair" ? "正在下载修复侧车运行时…" : "正在下载本机语音识别组件…");
  let reply;
  try {
    reply = await localRuntimeDownloadSidecar();
  } catch (error) {
    ctx.patchSidecarStep("error", "下载命令调用失败");
    report(ctx, describeLocalRuntimeActionError("下载语音识别组件", error), "error");
    return false;
  }
  if (!reply.started && reply.reason === "cuda_download_running") {
    ctx.patchSidecarStep("error", "GPU 加速组件正在下载，请稍后再试");
    report(ctx, CUDA_DOWNLOAD_RUNNING, "blocked");
    return false;
  }
  const final = await ctx.wait();
  if (isInstalled(final)) {
    ctx.patchSidecarStep("ok", "应用内侧车运行时已安装完成");
    return true;
  }
  ctx.patchSidecarStep("error", final?.blockingIssue ?? "本机语音识别组件安装失败");
  report(ctx, final?.blockingIssue ?? "本机语音识别组件安装失败，请检查下载源后重试。", final?.install.phase === "cancelled" ? "blocked" : "error");
  return false;
}
