// The wizard's two runs: "一键准备" (diagnose, start the engine and wait for its runtime, align
// it with the selected model, copy or download the model) and the adoption of a service that
// already listens on port 8741. Both report through the steps, one message and an outcome;
// everything they touch comes in through the context so that the runs stay plain functions.
import type { AsrSetupReport } from "../../ipc/asrSetupApi";
import { shellCommandErrorMessage } from "../../ipc/commandError";
import type { LocalRuntimeDiagnose } from "../../ipc/localRuntimeApi";
import type { AsrHealthCapabilities } from "./asrHealth";
import type { AsrSetupOutcome, AsrSetupStepId, AsrSetupStepStatus } from "./asrSetupSteps";
import type { BundledSeedPrepareOutcome } from "./bundledSeedPrepare";
import { engineRuntimeLoaded, reportedEngineName, withEngineName } from "./engineNaming";
import type { ApplyHubModelResult, LocalAsrSetupSelectionContext } from "./localAsrModelApply";

export type SelectedModelSnapshot = { hub: string; label: string; ready: boolean; sidecarMatchesSelection: boolean; diskPrepared: boolean };

export type OneClickContext = {
  patch(id: AsrSetupStepId, status: AsrSetupStepStatus, detail: string): void;
  resetSteps(): void;
  setMessage(message: string): void;
  setOutcome(outcome: AsrSetupOutcome): void;
  acknowledgeConflict(on: boolean): void;
  // Diagnosis without resetting steps or touching the UI, and without the runtime diagnosis.
  diagnose(): Promise<AsrSetupReport | null>;
  fullRefresh(): Promise<void>;
  lightRefresh(): Promise<void>;
  selection(): LocalAsrSetupSelectionContext;
  snapshot(selection: LocalAsrSetupSelectionContext): Promise<SelectedModelSnapshot>;
  readHealth(): Promise<AsrHealthCapabilities | null>;
  pollUntilHealth(): Promise<boolean>;
  retrySidecar(): Promise<void>;
  syncToPreferredHub(selection: LocalAsrSetupSelectionContext): Promise<boolean>;
  applyHub(selection: LocalAsrSetupSelectionContext): Promise<ApplyHubModelResult>;
  copyPack(onLabel: (label: string) => void): Promise<BundledSeedPrepareOutcome>;
  prepareModel(): Promise<void>;
  // Installs or repairs the engine runtime; false ends the run (it reports itself).
  ensureRuntime(reason: "missing" | "repair"): Promise<boolean>;
  // The runtime installer's diagnosis (which runtime is installed), null when it fails.
  runtimeDiagnose(): Promise<LocalRuntimeDiagnose | null>;
  // What the engine that answered last calls itself, null when none said.
  engineName(): string | null;
  sleep(ms: number): Promise<void>;
  // The front end talks to the engine the application ships.
  shippedTarget: boolean;
  packaged: boolean;
};

class RunEnded extends Error {}

function end(ctx: OneClickContext, message: string, outcome: AsrSetupOutcome): never {
  ctx.setMessage(message);
  ctx.setOutcome(outcome);
  throw new RunEnded();
}

const complete = (s: SelectedModelSnapshot) => s.ready || s.diskPrepared;

async function phaseA(ctx: OneClickContext, selection: LocalAsrSetupSelectionContext): Promise<AsrSetupReport> {
  ctx.patch("diagnose", "running", "正在读取本机环境…");
  let report = await ctx.diagnose();
  if (!report) {
    ctx.patch("diagnose", "error", "诊断失败");
    ctx.setOutcome("error");
    throw new RunEnded();
  }
  ctx.patch("diagnose", "ok", report.summaryLines[0] ?? "诊断完成");
  if (report.sidecarIntegrity === "corrupt") {
    if (report.bundledAvailable) ctx.patch("diagnose", "ok", "将尝试重启内置侧车（不依赖应用数据 manifest）");
    else {
      if (!(await ctx.ensureRuntime("repair"))) throw new RunEnded();
      report = (await ctx.diagnose()) ?? end(ctx, "修复侧车后刷新诊断失败，请重试。", "error");
    }
  }
  if (report.portStatus === "foreign") {
    if (report.health.healthReachable) report = { ...report, portStatus: "kerno_asr" };
    else if (report.blockingIssue) {
      ctx.patch("sidecar", "error", report.portDetail || "8741 端口冲突");
      end(ctx, report.portDetail || "8741 已被占用，请先结束其他 ASR 进程，或改用当前服务。", "blocked");
    }
  }
  const snap = await ctx.snapshot(selection);
  if (complete(snap) && snap.sidecarMatchesSelection) {
    if (ctx.shippedTarget) await ctx.syncToPreferredHub(selection);
    ctx.patch("sidecar", "skipped", report.bundledAvailable ? "侧车进程已连接" : "当前 ASR 服务已连接");
    ctx.patch("health", "ok", engineRuntimeLoaded(ctx.engineName()));
    ctx.patch("model", "skipped", `${snap.label} 与辅助模型已在缓存中`);
    ctx.patch("done", "ok", "本机 ASR 已可用于转写");
    ctx.setMessage("本机 ASR 已就绪，无需重复准备；可直接开始转写。");
    ctx.setOutcome("ready");
    await ctx.lightRefresh();
    throw new RunEnded();
  }
  if (!report.health.healthReachable && !report.bundledAvailable) {
    if (!(await ctx.ensureRuntime("missing"))) throw new RunEnded();
    report = (await ctx.diagnose()) ?? end(ctx, "下载安装侧车后刷新诊断失败，请重试。", "error");
  }
  return report;
}

async function phaseB(ctx: OneClickContext, report: AsrSetupReport): Promise<void> {
  const caps = await ctx.readHealth();
  const reachable = caps !== null;
  const port = report.portStatus;
  const needsStart =
    ctx.shippedTarget &&
    caps?.funasr_ready !== true &&
    (report.bundledAvailable
      ? !reachable || port === "free" || port === "foreign" || report.sidecarIntegrity === "corrupt"
      : !reachable || port === "free");
  if (needsStart) {
    ctx.patch("sidecar", "running", "正在启动内置侧车…");
    let refused: string | null = null;
    await ctx.retrySidecar().catch((error: unknown) => void (refused = shellCommandErrorMessage(error).trim() || "启动请求被拒绝"));
    if (refused !== null) {
      ctx.patch("sidecar", "error", refused);
      end(ctx, `内置侧车未能启动：${refused}`, "error");
    }
    await ctx.sleep(1_500);
  } else {
    ctx.patch("sidecar", "skipped", report.bundledAvailable ? "侧车已在运行或无需启动" : "已使用应用数据侧车或当前服务");
  }
  ctx.patch("health", "running", "等待 /health…");
  if (!(await ctx.pollUntilHealth())) {
    const installed = (await ctx.runtimeDiagnose())?.installed.status === "installed";
    const name = ctx.engineName();
    ctx.patch("health", "error", withEngineName(name, "超时：", "运行时未就绪"));
    end(ctx, runtimeNotReadyMessage(ctx, report, needsStart, installed, name), "error");
  }
  if (needsStart) ctx.patch("sidecar", "ok", "内置侧车进程已连接");
  ctx.patch("health", "ok", engineRuntimeLoaded(ctx.engineName()));
}

// Why the health wait ended without a loaded runtime: the engine that was (or was not) started.
function runtimeNotReadyMessage(ctx: OneClickContext, report: AsrSetupReport, started: boolean, installed: boolean, name: string | null): string {
  if (report.bundledAvailable) {
    return started
      ? withEngineName(name, "侧车已尝试启动，但", "运行时仍未就绪。请查看「ASR 状态」或导出诊断包。")
      : withEngineName(name, "本机 ASR 的", "运行时仍未就绪（本次未启动侧车）。请点「重试内置侧车」，或查看「ASR 状态」、导出诊断包。");
  }
  if (installed) {
    return started
      ? withEngineName(name, "已检测到应用数据侧车并已尝试启动，但", "运行时仍未就绪。请查看组件状态与诊断信息后重试。")
      : withEngineName(name, "已检测到应用数据侧车，但", "运行时仍未就绪（本次未启动侧车）。请点「重试内置侧车」，或查看组件状态与诊断信息后重试。");
  }
  return ctx.packaged
    ? "未检测到可用侧车。请在「环境 → 本机 ASR」完成「一键准备本机 ASR」，或通过「下载 / 修复语音识别组件」安装应用数据侧车。"
    : "未检测到可用侧车。请先构建开发侧车（cmake --build build --target kerno-asr-sidecar）并按「启动本地 ASR」一节启动。";
}

// Copies the shipped pack (or prepares when there is none) towards the shipped engine, else prepares.
async function bringModel(ctx: OneClickContext, label: string): Promise<void> {
  if (!ctx.shippedTarget) return ctx.prepareModel();
  let copied: BundledSeedPrepareOutcome;
  try {
    copied = await ctx.copyPack((text) => ctx.patch("model", "running", text));
  } catch (error) {
    copied = { ok: false, message: shellCommandErrorMessage(error), noPack: false };
  }
  if (copied.ok) return;
  if (!copied.noPack) {
    ctx.patch("model", "error", copied.message);
    end(ctx, copied.message, "error");
  }
  ctx.patch("model", "running", `安装包无内置模型，正在下载 ${label}…`);
  await ctx.prepareModel();
}

async function phaseC(ctx: OneClickContext, selection: LocalAsrSetupSelectionContext): Promise<void> {
  if (ctx.shippedTarget) {
    ctx.patch("model", "running", "正在同步侧车所选模型…");
    let restarted: boolean;
    try {
      restarted = await ctx.syncToPreferredHub(selection);
    } catch (error) {
      ctx.patch("model", "error", "侧车模型同步失败");
      end(ctx, `无法将侧车切换到所选模型：${shellCommandErrorMessage(error)}`, "error");
    }
    if (restarted) {
      await ctx.sleep(1_500);
      if (!(await ctx.pollUntilHealth())) {
        ctx.patch("model", "error", "侧车模型同步后未就绪");
        end(ctx, withEngineName(ctx.engineName(), "已请求重启侧车以加载所选模型，但", "运行时尚未恢复。请稍候重试或查看 ASR 状态。"), "error");
      }
    } else ctx.patch("model", "skipped", "侧车已加载所选模型");
  }
  let snap = await ctx.snapshot(selection);
  const label = snap.label;
  if (!snap.sidecarMatchesSelection) {
    ctx.patch("model", "running", `正在切换到 ${label}…`);
    const applied = await ctx.applyHub(selection);
    if (!applied.ok) {
      ctx.patch("model", "error", "侧车模型切换失败");
      end(ctx, applied.message, applied.manualRestart ? "blocked" : "error");
    }
    await ctx.lightRefresh();
    snap = await ctx.snapshot(selection);
    if (!snap.sidecarMatchesSelection) {
      ctx.patch("model", "error", `侧车未加载 ${label}`);
      const after = ctx.packaged ? "请点「重试内置侧车」或「一键准备本机 ASR」后重试。" : "请重启开发侧车后重试。";
      end(ctx, `侧车仍未加载 ${label}。${after}`, "blocked");
    }
  }
  const report = await ctx.diagnose();
  snap = await ctx.snapshot(selection);
  if (complete(snap)) ctx.patch("model", "skipped", `${label} 与辅助模型已在缓存中`);
  else {
    if (report?.diskLow) {
      ctx.patch("model", "error", "磁盘可用空间不足");
      end(ctx, "磁盘空间不足，无法复制内置模型。请清理后重试。", "blocked");
    }
    ctx.patch("model", "running", ctx.shippedTarget ? "正在从安装包复制内置语音模型…" : `正在下载 ${label}…`);
    await bringModel(ctx, label);
    await ctx.lightRefresh();
    await ctx.diagnose();
    snap = await ctx.snapshot(selection);
    if (!complete(snap)) {
      ctx.patch("model", "error", ctx.shippedTarget ? "内置模型复制未完成" : "模型下载未完成");
      end(
        ctx,
        ctx.shippedTarget ? "内置模型复制可能失败，请重启应用或点「一键准备本机 ASR」重试。" : "模型下载可能失败，请查看模型下载区的错误提示并重试。",
        "error",
      );
    }
    ctx.patch("model", "ok", `${label} 与辅助模型已就绪`);
  }
  if (!complete(snap) || !snap.sidecarMatchesSelection) {
    ctx.patch("model", "error", "模型尚未完全就绪");
    end(
      ctx,
      ctx.shippedTarget
        ? "模型或侧车尚未完全准备好，请等待内置模型复制完成或重试侧车同步。"
        : "模型或侧车尚未完全准备好，请完成模型下载或重试侧车同步。",
      "blocked",
    );
  }
  ctx.patch("done", "ok", "本机 ASR 已可用于转写");
  ctx.setMessage("一键准备完成，可直接开始转写。");
  ctx.setOutcome("ready");
  await ctx.diagnose();
}

// The one-click run after its guards: the caller checks the shell, a running run and the seeding.
export async function runOneClickPhases(ctx: OneClickContext): Promise<void> {
  ctx.acknowledgeConflict(false);
  ctx.setOutcome("running");
  ctx.setMessage("");
  ctx.resetSteps();
  try {
    const selection = ctx.selection();
    const report = await phaseA(ctx, selection);
    await phaseB(ctx, report);
    await phaseC(ctx, selection);
  } catch (error) {
    if (!(error instanceof RunEnded)) {
      ctx.patch("done", "error", "一键准备过程中出现未处理异常");
      ctx.setMessage(`一键准备失败：${shellCommandErrorMessage(error)}`);
      ctx.setOutcome("error");
    }
  } finally {
    await ctx.lightRefresh().catch(() => undefined);
  }
}

// The service on port 8741 taken as it is, once the user confirmed the conflict.
export async function runAcceptForeignPortService(ctx: OneClickContext): Promise<void> {
  ctx.setOutcome("running");
  ctx.setMessage("");
  ctx.patch("sidecar", "skipped", "使用当前 8741 服务");
  ctx.patch("health", "running", "检测当前 8741 服务…");
  try {
    const caps = await ctx.readHealth();
    await ctx.fullRefresh();
    if (!caps) {
      ctx.patch("health", "error", "当前服务不是 kerno-asr");
      end(ctx, "8741 上的服务无法按 kerno-asr 解析，无法继续使用。", "error");
    }
    if (!caps.funasr_ready) {
      const name = reportedEngineName(caps);
      ctx.patch("health", "error", withEngineName(name, "当前服务未加载", "运行时"));
      end(ctx, withEngineName(name, "8741 上的当前服务可达，但", "运行时尚未就绪，无法继续使用。"), "blocked");
    }
    ctx.patch("health", "ok", "已连接当前 ASR 运行时");
    const selection = ctx.selection();
    let snap = await ctx.snapshot(selection);
    if (complete(snap) && snap.sidecarMatchesSelection) {
      ctx.acknowledgeConflict(true);
      ctx.patch("model", "skipped", `${snap.label} 与辅助模型已在缓存中`);
      ctx.patch("done", "ok", "当前 8741 服务已可用于转写");
      ctx.setMessage("当前 8741 服务已就绪，无需重复准备。");
      ctx.setOutcome("ready");
      throw new RunEnded();
    }
    if (!snap.sidecarMatchesSelection) {
      ctx.patch("model", "error", `侧车未加载 ${snap.label}`);
      end(ctx, `8741 上的服务未加载所选模型（${snap.label}）。请先在环境页应用所选模型，或改用内置侧车。`, "blocked");
    }
    ctx.patch("model", "running", ctx.shippedTarget ? "正在从安装包复制内置语音模型…" : `正在补齐 ${snap.label} 与辅助模型…`);
    await bringModel(ctx, snap.label);
    await ctx.fullRefresh();
    snap = await ctx.snapshot(selection);
    ctx.acknowledgeConflict(true);
    if (complete(snap) && snap.sidecarMatchesSelection) {
      ctx.patch("done", "ok", "当前 8741 服务已可用于转写");
      end(ctx, "已使用当前 8741 服务，可直接开始转写。", "ready");
    }
    end(
      ctx,
      ctx.shippedTarget
        ? "已使用当前 8741 服务，但内置模型尚未完全复制完成，请重启应用或点「一键准备」。"
        : "已使用当前 8741 服务，但模型尚未完全准备好，请继续完成模型下载。",
      "blocked",
    );
  } catch (error) {
    if (!(error instanceof RunEnded)) {
      ctx.setMessage(`使用当前 8741 服务失败：${shellCommandErrorMessage(error)}`);
      ctx.setOutcome("error");
    }
  } finally {
    await ctx.fullRefresh().catch(() => undefined);
  }
}

// Up to `reads` health reads until the runtime is loaded, then a quiet health refresh; after the
// last read one more refresh and read decide.
export async function pollUntilHealth(
  read: () => Promise<AsrHealthCapabilities | null>,
  refreshQuietly: () => Promise<void>,
  sleep: (ms: number) => Promise<void>,
  reads = 45,
  intervalMs = 1_000,
): Promise<boolean> {
  for (let i = 0; i < reads; i++) {
    if ((await read())?.funasr_ready === true) {
      await refreshQuietly();
      return true;
    }
    await sleep(intervalMs);
  }
  await refreshQuietly();
  return (await read())?.funasr_ready === true;
}
