// The setup wizard's controller: the diagnosis with its steps and outcome, the one-click
// preparation, the adoption of a service already on port 8741, the runtime installer's
// diagnosis and actions, and the toast of its message.
import { useCallback, useEffect, useRef, useState } from "react";
import { isDefaultBundledAsrTarget } from "../config/env";
import { asrSetupDiagnose, type AsrSetupReport } from "../ipc/asrSetupApi";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { retryBundledAsrSidecar } from "../ipc/projectAsrMaintenanceApi";
import { isShellRuntime } from "../ipc/runtime";
import { fetchAsrHealthCaps } from "../services/asr/asrHealth";
import {
  initialSetupSteps,
  outcomeFromReport,
  patchSetupStep,
  stepsFromReport,
  type AsrSetupOutcome,
  type AsrSetupOverlay,
  type AsrSetupStep,
} from "../services/asr/asrSetupSteps";
import { bundledSeedActivity } from "../services/asr/bundledSeed";
import { ensureBundledAsrModelsSeededForPrepare, type CopyPresentationHandle } from "../services/asr/bundledSeedPrepare";
import {
  applyHubModelToSidecar,
  snapshotSelectedModelPrepare,
  syncBundledSidecarToPreferredHub,
  type LocalAsrSetupSelectionContext,
} from "../services/asr/localAsrModelApply";
import { pollUntilHealth, runAcceptForeignPortService, runOneClickPhases, type OneClickContext } from "../services/asr/oneClickAsrPrepare";
import { showToast } from "../services/ui/toast";
import { sleep } from "../utils/sleep";
import { useLocalRuntimeSetupSupport } from "./useLocalRuntimeSetupSupport";
import { lastReportedEngineNames } from "../services/asr/engineNaming";

export const BROWSER_DIAGNOSE_MESSAGE = "浏览器预览无法运行环境诊断，请在桌面应用中使用。";

export type SetupDiagnoseOptions = { resetSteps?: boolean; touchUi?: boolean; skipRuntimeDiagnosis?: boolean };

export type AsrSetupDeps = {
  overlay: AsrSetupOverlay;
  blockReason: string | null;
  packaged: boolean;
  selection: () => LocalAsrSetupSelectionContext;
  refreshAsrHealth: (touchUi: boolean) => Promise<void>;
  fullRefresh: () => Promise<void>;
  lightRefresh: () => Promise<void>;
  prepareModel: () => Promise<void>;
  copyPresentation: CopyPresentationHandle;
};

function diagnoseFailure(message: string, packaged: boolean): string {
  const hint = packaged ? "请完全退出应用后重新打开；仍失败请重新安装最新版本。" : "请重启开发版应用（重新编译并启动），使其加载当前的命令。";
  return `诊断失败：${message}。${hint}`;
}

export function useAsrSetupController(deps: AsrSetupDeps) {
  const [report, setReport] = useState<AsrSetupReport | null>(null);
  const [steps, setSteps] = useState<AsrSetupStep[]>(() => initialSetupSteps());
  const [setupBusy, setSetupBusy] = useState(false);
  const [diagnoseBusy, setDiagnoseBusy] = useState(false);
  const [message, setMessage] = useState("");
  const [outcome, setOutcome] = useState<AsrSetupOutcome>("idle");
  const [portConflictAcknowledged, setAck] = useState(false);
  const depsRef = useRef(deps);
  depsRef.current = deps;
  const diagnosing = useRef<Promise<AsrSetupReport | null> | null>(null);
  const running = useRef(false);
  // Raised when a run starts: a diagnosis begun before it must not replace the run's message.
  const runEpoch = useRef(0);
  const runtime = useLocalRuntimeSetupSupport({
    shell: isShellRuntime(),
    onEnvironmentRefresh: () => depsRef.current.fullRefresh(),
    patchSidecarStep: (status, detail) => setSteps((s) => patchSetupStep(s, "sidecar", status, detail)),
    setMessage,
    setOutcome,
  });
  const { refreshLocalRuntimeDiagnose, ensureLocalRuntimeInstalled } = runtime;

  const refreshSetupDiagnose = useCallback((options: SetupDiagnoseOptions = {}): Promise<AsrSetupReport | null> => {
    const { resetSteps = true, touchUi = true, skipRuntimeDiagnosis = false } = options;
    if (!isShellRuntime()) {
      setMessage(BROWSER_DIAGNOSE_MESSAGE);
      setOutcome("error");
      return Promise.resolve(null);
    }
    if (diagnosing.current) return diagnosing.current;
    const run = async (): Promise<AsrSetupReport | null> => {
      const epoch = runEpoch.current;
      const touch = () => touchUi && !running.current && runEpoch.current === epoch;
      setDiagnoseBusy(true);
      if (touch()) {
        setAck(false);
        setMessage("");
        setOutcome("idle");
      }
      if (resetSteps) setSteps(initialSetupSteps(true));
      try {
        const [next] = await Promise.all([asrSetupDiagnose(), skipRuntimeDiagnosis ? null : refreshLocalRuntimeDiagnose()]);
        setReport(next);
        const overlay = depsRef.current.overlay;
        if (touch()) {
          setMessage(next.blockingIssue ?? "");
          setOutcome(outcomeFromReport(next, overlay));
        }
        if (resetSteps) setSteps(stepsFromReport(next, overlay));
        return next;
      } catch (error) {
        const text = shellCommandErrorMessage(error);
        if (touch() || !touchUi) {
          setMessage(diagnoseFailure(text, depsRef.current.packaged));
          setOutcome("error");
        }
        setReport(null);
        if (resetSteps) setSteps((s) => patchSetupStep(s, "diagnose", "error", text.slice(0, 120)));
        return null;
      } finally {
        setDiagnoseBusy(false);
      }
    };
    const pending = run().finally(() => {
      diagnosing.current = null;
    });
    diagnosing.current = pending;
    return pending;
  }, [refreshLocalRuntimeDiagnose]);

  const context = useCallback((): OneClickContext => {
    const d = depsRef.current;
    const refreshQuietly = () => depsRef.current.refreshAsrHealth(false);
    return {
      patch: (id, status, detail) => setSteps((s) => patchSetupStep(s, id, status, detail)),
      resetSteps: () => setSteps(initialSetupSteps()),
      setMessage,
      setOutcome,
      acknowledgeConflict: setAck,
      diagnose: () => refreshSetupDiagnose({ resetSteps: false, touchUi: false, skipRuntimeDiagnosis: true }),
      fullRefresh: () => depsRef.current.fullRefresh(),
      lightRefresh: () => depsRef.current.lightRefresh(),
      selection: d.selection,
      snapshot: snapshotSelectedModelPrepare,
      readHealth: () => fetchAsrHealthCaps(),
      pollUntilHealth: () => pollUntilHealth(() => fetchAsrHealthCaps(), refreshQuietly, sleep),
      retrySidecar: retryBundledAsrSidecar,
      syncToPreferredHub: syncBundledSidecarToPreferredHub,
      applyHub: (selection) => applyHubModelToSidecar(selection, () => undefined, depsRef.current.packaged),
      copyPack: (onLabel) => ensureBundledAsrModelsSeededForPrepare((_percent, label) => onLabel(label), depsRef.current.copyPresentation),
      prepareModel: () => depsRef.current.prepareModel(),
      ensureRuntime: ensureLocalRuntimeInstalled,
      runtimeDiagnose: refreshLocalRuntimeDiagnose,
      engineName: () => lastReportedEngineNames().engine,
      sleep,
      shippedTarget: isDefaultBundledAsrTarget(),
      packaged: d.packaged,
    };
  }, [refreshSetupDiagnose, ensureLocalRuntimeInstalled, refreshLocalRuntimeDiagnose]);

  const guardedRun = useCallback(async (body: (ctx: OneClickContext) => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    runEpoch.current += 1;
    setSetupBusy(true);
    try {
      await body(context());
    } finally {
      running.current = false;
      setSetupBusy(false);
    }
  }, [context]);

  const runOneClickAsrPrepare = useCallback(async () => {
    if (!isShellRuntime()) {
      setMessage("一键准备需要在桌面应用中运行。");
      setOutcome("error");
      return;
    }
    if (running.current) return;
    if (bundledSeedActivity.getState()) {
      setMessage("内置语音模型正在准备中，请等待完成后再一键准备。");
      setOutcome("blocked");
      return;
    }
    await guardedRun(runOneClickPhases);
  }, [guardedRun]);

  const acceptForeignPortService = useCallback(() => guardedRun(runAcceptForeignPortService), [guardedRun]);

  // The message as a toast, once per new text, held back while a preparation runs.
  const lastToast = useRef("");
  const { prepareBusy, prepareCancelling } = deps.overlay;
  useEffect(() => {
    const text = message.trim();
    if (text === "" || message === lastToast.current || prepareBusy || prepareCancelling) return;
    lastToast.current = message;
    const block = depsRef.current.blockReason;
    if (outcome === "ready" && block) showToast({ variant: "warning", message: block });
    else if (outcome === "ready") showToast({ variant: "success", message });
    else if (outcome === "error" || outcome === "blocked") showToast({ variant: "error", message });
    else showToast({ variant: "info", message });
  }, [message, outcome, prepareBusy, prepareCancelling]);

  return {
    setupReport: report,
    setupSteps: steps,
    setupBusy,
    setupDiagnoseBusy: diagnoseBusy,
    setupMessage: message,
    setupOutcome: outcome,
    portConflict: report?.portStatus === "foreign" && !portConflictAcknowledged,
    refreshSetupDiagnose,
    runOneClickAsrPrepare,
    acceptForeignPortService,
    localRuntimeDiagnose: runtime.localRuntimeDiagnose,
    refreshLocalRuntimeDiagnose,
    downloadLocalRuntime: runtime.downloadLocalRuntime,
    cancelLocalRuntime: runtime.cancelLocalRuntime,
    revalidateLocalRuntime: runtime.revalidateLocalRuntime,
    clearLocalRuntime: runtime.clearLocalRuntime,
    restorePreviousLocalRuntime: runtime.restorePreviousLocalRuntime,
  };
}

export type AsrSetupController = ReturnType<typeof useAsrSetupController>;
