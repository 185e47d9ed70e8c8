// The workspace's one owner of what the front end knows about the local engine: health and
// capabilities, supervisor snapshot and launch report, model cache, catalogue and the
// presentation built from them, with the refresh and recovery actions every engine view calls.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { asrBaseUrl, asrHealthUrl, isDefaultBundledAsrTarget } from "../config/env";
import { asrSupervisorSnapshot } from "../ipc/asrSetupApi";
import type { SupervisorSnapshot } from "../ipc/asrTypes";
import { asrModelCacheInfo, retryBundledAsrSidecar as retryBundledCommand, type AsrModelCacheInfo } from "../ipc/projectAsrMaintenanceApi";
import { isShellRuntime } from "../ipc/runtime";
import { bundledSeedActivity } from "../services/asr/bundledSeed";
import { deriveModelMemoryState, parseAsrHealthJson, type AsrHealthCapabilities } from "../services/asr/asrHealth";
import { ASR_RUNTIME_INSTALL_BLOCK, buildAsrEnvPresentation, knownEngineCaps, launchReportFromSupervisor } from "../services/asr/asrEnvPresentation";
import type { AsrHealthState } from "../services/asr/asrHealthState";
import { lastGoodAsrHealthResult, modelPrepareActivity, recordAsrHealthResult, type AsrHealthResult } from "../services/asr/asrHealthResult";
import { getEnvironmentCapabilityBlockReason, environmentCapabilityStore, markEnvironmentCapabilityStale } from "../services/asr/environmentCapability";
import { loopbackGetJson } from "../services/asr/loopbackFetch";
import { holdForTest } from "../services/app/testHolds";
import { softWakeIdleSidecar } from "../services/asr/sidecarWake";
import { SUPERVISOR_WATCH_INTERVAL_MS, supervisorMoved, supervisorVouchesForEngine } from "../services/asr/supervisorWatch";
import { useModuleStore } from "../services/shared/createModuleStore";
import { readShellManagesBundledSidecarSync } from "../services/startup/shellCapabilities";
import { showToast } from "../services/ui/toast";
import { waitMinVisibleBusy } from "../utils/minVisibleBusy";
import { buildPrepareJobPresentation } from "../services/asr/prepareModelTexts";
import { useLocalAsrModelCatalog } from "./useLocalAsrModelCatalog";
import { usePrepareModelController } from "./usePrepareModelController";
import { useOnlineSttEventCount } from "./useOnlineSttTopBarPresentation";

export const BROWSER_PREVIEW_HEALTH_NOTE = "浏览器预览不检测本机 ASR；请在桌面应用中查看侧车状态。";

export type RefreshAsrRuntimeInfoOptions = { skipModelCacheScan?: boolean; skipSetupDiagnosis?: boolean };
export type AsrBridgeOptions = {
  refreshSetupDiagnose?: (options: { resetSteps: boolean; touchUi: boolean }) => Promise<unknown>;
  runtimeInstallRunning?: boolean;
};

const isSuccess = (status: number) => status >= 200 && status < 300;
const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

async function readSupervisor(): Promise<SupervisorSnapshot | null> {
  try {
    return await asrSupervisorSnapshot();
  } catch {
    return null;
  }
}

type CatalogSync = {
  syncCatalogFromHealth: (healthJson: unknown, rootJson: unknown) => boolean;
  refreshCatalogFromSidecar: () => Promise<void>;
};

// GET "/health", then "/" and the catalogue when the body is the engine's.
async function readHealthResult(catalog: CatalogSync): Promise<AsrHealthResult> {
  const url = asrHealthUrl(asrBaseUrl);
  const failed = (detail: string, healthJson: unknown = null): AsrHealthResult => ({ health: "error", detail, caps: null, healthJson, rootJson: null });
  let answer: { status: number; json: unknown };
  try {
    answer = await loopbackGetJson("/health", 8_000);
  } catch (error) {
    return failed(`无法连接 ${url}：${errorText(error)}`);
  }
  if (!isSuccess(answer.status)) return failed(`无法访问 ${url}（HTTP ${answer.status}）。请先在本机启动 ASR：见说明中「启动本地 ASR」一节。`);
  const caps = parseAsrHealthJson(answer.json);
  if (!caps) return failed(`无法解析 ${url} 的能力字段（响应格式不符合 kerno-asr /health 契约）。`, answer.json);
  let rootJson: unknown = null;
  try {
    const root = await loopbackGetJson("/", 5_000);
    if (isSuccess(root.status)) rootJson = root.json;
  } catch {
    // left empty
  }
  if (!catalog.syncCatalogFromHealth(answer.json, rootJson)) await catalog.refreshCatalogFromSidecar();
  return { health: "ok", detail: "", caps, healthJson: answer.json, rootJson };
}

export function useAsrBridgeController(options: AsrBridgeOptions = {}) {
  const [health, setHealth] = useState<AsrHealthState>("checking");
  const [healthDetail, setHealthDetail] = useState("");
  const [caps, setCaps] = useState<AsrHealthCapabilities | null>(null);
  const [supervisor, setSupervisor] = useState<SupervisorSnapshot | null>(null);
  const [modelCacheInfo, setModelCacheInfo] = useState<AsrModelCacheInfo | null>(null);
  const [sttBumps, setSttEpoch] = useState(0);
  // Every save, clear, key check and probe of the online settings announces itself as an event.
  const sttOnlineRuntimeEpoch = sttBumps + useOnlineSttEventCount();
  const prepareActive = useModuleStore(modelPrepareActivity);
  const seedingActive = useModuleStore(bundledSeedActivity);
  const inflight = useRef<Promise<void> | null>(null);
  const runtimeInstallRunning = options.runtimeInstallRunning ?? false;
  const optionsRef = useRef(options);
  optionsRef.current = options;

  const refreshRuntimeRef = useRef<() => Promise<void>>(async () => undefined);
  const catalog = useLocalAsrModelCatalog(useCallback(() => refreshRuntimeRef.current(), []));
  const catalogRef = useRef(catalog);
  catalogRef.current = catalog;

  const refreshSupervisor = useCallback(async () => {
    if (!isShellRuntime()) return setSupervisor(null);
    const snapshot = await readSupervisor();
    if (snapshot) setSupervisor(snapshot);
  }, []);

  const shown = useRef({ health, healthDetail, caps });
  shown.current = { health, healthDetail, caps };
  const show = useCallback((next: { health: AsrHealthState; healthDetail: string; caps: AsrHealthCapabilities | null }) => {
    setHealth(next.health);
    setHealthDetail(next.healthDetail);
    setCaps(next.caps);
  }, []);
  const commit = useCallback(
    (result: AsrHealthResult) => {
      show({ health: result.health, healthDetail: result.detail, caps: result.caps });
      recordAsrHealthResult(result);
    },
    [show],
  );

  const refreshAsrHealth = useCallback(
    (touchUi = true): Promise<void> => {
      if (inflight.current) return inflight.current;
      const run = async () => {
        if (!isShellRuntime()) {
          commit({ health: "ok", detail: BROWSER_PREVIEW_HEALTH_NOTE, caps: null, healthJson: null, rootJson: null });
          return;
        }
        const started = Date.now();
        const before = shown.current;
        if (touchUi) {
          setHealth("checking");
          setHealthDetail("");
        }
        const result = await readHealthResult(catalogRef.current);
        await holdForTest("__KERNO_TEST_HOLD_ASR_HEALTH__");
        const snapshot = await readSupervisor();
        setSupervisor((previous) => snapshot ?? previous);
        const downgrade = result.health !== "ok";
        const slowAnswer = !touchUi && lastGoodAsrHealthResult.getState() !== null && supervisorVouchesForEngine(snapshot);
        const keepShown = downgrade && (modelPrepareActivity.getState() || bundledSeedActivity.getState() || slowAnswer);
        // The "checking" shown meanwhile gives way to what was shown before.
        if (keepShown) {
          if (touchUi) show(before);
          return;
        }
        if (touchUi) await waitMinVisibleBusy(started);
        commit(result);
      };
      const running = run().finally(() => {
        inflight.current = null;
      });
      inflight.current = running;
      return running;
    },
    [commit, show],
  );

  // Between refreshes the supervisor is followed: when the engine's state moves (idle stop, lost
  // engine, wake) the health is read again within one watch interval.
  const supervisorRef = useRef(supervisor);
  supervisorRef.current = supervisor;
  const watching = useRef(false);
  const followSupervisor = useCallback(async () => {
    if (watching.current) return;
    watching.current = true;
    try {
      const snapshot = await readSupervisor();
      const seen = supervisorRef.current;
      if (!snapshot || (seen && !supervisorMoved(seen, snapshot))) return;
      supervisorRef.current = snapshot;
      setSupervisor(snapshot);
      if (!seen) return;
      markEnvironmentCapabilityStale();
      await refreshAsrHealth(false);
    } finally {
      watching.current = false;
    }
  }, [refreshAsrHealth]);
  useEffect(() => {
    if (!isShellRuntime()) return;
    const timer = setInterval(() => void followSupervisor(), SUPERVISOR_WATCH_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [followSupervisor]);

  const refreshAsrModelCacheInfo = useCallback(async () => {
    if (!isShellRuntime()) return;
    try {
      setModelCacheInfo(await asrModelCacheInfo());
    } catch {
      setModelCacheInfo(null);
    }
  }, []);

  const refreshAsrRuntimeInfo = useCallback(
    async (opts: RefreshAsrRuntimeInfoOptions = {}) => {
      await refreshAsrHealth(false);
      if (!opts.skipModelCacheScan) await refreshAsrModelCacheInfo();
      if (!opts.skipSetupDiagnosis) await optionsRef.current.refreshSetupDiagnose?.({ resetSteps: false, touchUi: false }).catch(() => undefined);
      await refreshSupervisor();
    },
    [refreshAsrHealth, refreshAsrModelCacheInfo, refreshSupervisor],
  );
  refreshRuntimeRef.current = () => refreshAsrRuntimeInfo();

  const packagedRef = useRef(true);
  const prepare = usePrepareModelController({
    selection: () => ({ selectedHubModelId: catalogRef.current.selectedHubModelId, catalogStatus: catalogRef.current.catalogStatus }),
    lightRefresh: () => refreshAsrRuntimeInfo({ skipModelCacheScan: true, skipSetupDiagnosis: true }),
    packaged: () => packagedRef.current,
  });
  const prepareBusy = prepare.prepareModelBusy || prepareActive;
  const prepareCancelling = prepare.prepareModelCancelling;
  const prepareProgress = prepare.prepareModelProgress;

  const retryBundledAsrSidecar = useCallback(async () => {
    if (modelPrepareActivity.getState() || prepare.prepareModelCancelling) {
      showToast({ variant: "warning", message: "内置模型正在准备中，请稍候后再重启侧车。" });
      return;
    }
    await retryBundledCommand().catch(() => undefined);
    await refreshSupervisor();
    await refreshAsrRuntimeInfo();
  }, [refreshAsrRuntimeInfo, refreshSupervisor, prepare.prepareModelCancelling]);

  const recoverIdleAsrSidecar = useCallback(async () => {
    if (modelPrepareActivity.getState()) {
      showToast({ variant: "warning", message: "内置模型正在准备中，请稍候后再恢复侧车。" });
      return;
    }
    const outcome = await softWakeIdleSidecar();
    if (outcome.kind === "failed") showToast({ variant: "warning", message: `恢复侧车失败：${outcome.message}` });
    await refreshAsrRuntimeInfo();
  }, [refreshAsrRuntimeInfo]);

  const softWakeBeforeLocalTranscribe = useCallback(async () => {
    if (optionsRef.current.runtimeInstallRunning) return;
    await softWakeIdleSidecar();
    await refreshAsrRuntimeInfo();
  }, [refreshAsrRuntimeInfo]);

  const bumpSttOnlineRuntimeChanged = useCallback(() => setSttEpoch((n) => n + 1), []);

  const launchReport = useMemo(() => launchReportFromSupervisor(supervisor), [supervisor]);
  const packaged = readShellManagesBundledSidecarSync() || catalog.appManagesSidecar;
  packagedRef.current = packaged;
  const shipped = isDefaultBundledAsrTarget();
  // The job texts of the running preparation (banner detail, wizard detail, model card label).
  const prepareJob = buildPrepareJobPresentation({
    status: null,
    busy: prepareBusy,
    cancelling: prepareCancelling,
    progressOverride: prepareProgress,
    shippedModelSetup: shipped,
    nowMs: 0,
  });
  // The health detail with the shipped engine's failed launch appended.
  const displayDetail =
    health === "error" && isDefaultBundledAsrTarget() && launchReport && !launchReport.success && launchReport.detail
      ? `${healthDetail}\n\n【安装包内置推理侧车】\n${launchReport.detail}`
      : healthDetail;
  const presentation = useMemo(
    () =>
      buildAsrEnvPresentation({
        health,
        healthDetail: displayDetail,
        caps,
        selectedHubModelId: catalog.selectedHubModelId,
        catalogStatus: catalog.catalogStatus,
        recognitionLanguage: catalog.recognitionLanguage,
        desktopModelsRoot: modelCacheInfo?.models_root ?? null,
        modelCacheBytes: modelCacheInfo?.total_bytes ?? null,
        asyncTranscribeCapable: caps ? catalog.asyncTranscribeCapable : undefined,
        prepareBusy,
        prepareCancelling,
        prepareProgress,
        prepareStatusText: prepareJob.bannerDetail,
        seedingActive,
        runtimeInstallRunning,
        modelMemory: deriveModelMemoryState(caps),
        supervisor,
        packaged,
        shippedModelSetup: shipped,
      }),
    [
      health,
      displayDetail,
      caps,
      catalog.selectedHubModelId,
      catalog.catalogStatus,
      catalog.recognitionLanguage,
      catalog.asyncTranscribeCapable,
      modelCacheInfo,
      prepareBusy,
      prepareCancelling,
      prepareProgress,
      prepareJob.bannerDetail,
      seedingActive,
      runtimeInstallRunning,
      supervisor,
      packaged,
      shipped,
    ],
  );

  useEffect(() => markEnvironmentCapabilityStale(), [catalog.selectedHubModelId, catalog.recognitionLanguage]);

  const lastGood = useModuleStore(lastGoodAsrHealthResult);
  const knownCaps = knownEngineCaps(caps, presentation.sidecarIdleSleeping, lastGood?.caps ?? null);

  const presentationRef = useRef(presentation);
  presentationRef.current = presentation;
  const localTranscribePreflight = useCallback((): string | null => {
    if (optionsRef.current.runtimeInstallRunning) return ASR_RUNTIME_INSTALL_BLOCK;
    return environmentCapabilityStore.getState().snapshot ? getEnvironmentCapabilityBlockReason() : presentationRef.current.blockReason;
  }, []);

  return {
    health,
    healthDetail,
    displayDetail,
    caps,
    knownCaps,
    presentation,
    launchReport,
    supervisor,
    modelCacheInfo,
    prepareBusy,
    prepareCancelling,
    prepareProgress,
    prepareJob,
    prepare,
    packaged,
    catalog,
    sttOnlineBridgeReady: false,
    sttOnlineRuntimeEpoch,
    refreshAsrHealth,
    refreshAsrRuntimeInfo,
    refreshAsrModelCacheInfo,
    retryBundledAsrSidecar,
    recoverIdleAsrSidecar,
    softWakeBeforeLocalTranscribe,
    localTranscribePreflight,
    bumpSttOnlineRuntimeChanged,
  };
}

export type AsrBridgeController = ReturnType<typeof useAsrBridgeController>;
