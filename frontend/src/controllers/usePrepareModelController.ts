// The model preparation of the workspace: copies the shipped pack towards the shipped engine, or
// has the engine download the selected model, with a bar that never moves backwards, throttled
// status texts, a cooperative cancel and a failure copy.
import { useCallback, useMemo, useRef, useState } from "react";
import { asrBaseUrl, isDefaultBundledAsrTarget } from "../config/env";
import { fetchAsrHealthCaps, isRecord } from "../services/asr/asrHealth";
import { modelPrepareActivity } from "../services/asr/asrHealthResult";
import { bundledSeedActivity } from "../services/asr/bundledSeed";
import { ensureBundledAsrModelsSeededForPrepare, type CopyPresentationHandle } from "../services/asr/bundledSeedPrepare";
import { catalogEntryForHub, computeLocalAsrTranscribeReady, hubModelNeedsPuncPrepare, resolveLocalAsrHubModelId, type LocalAsrCatalogItem } from "../services/asr/localAsrModelCatalog";
import { loopbackFetch } from "../services/asr/loopbackFetch";
import { realPrepareClock, runEnginePrepareJob, type PrepareClock, type PrepareJobSink, type ProgressOptions } from "../services/asr/prepareModelEngineJob";
import { nextShownProgress, type PrepareModelFailure } from "../services/asr/prepareModelTexts";
import { showToast } from "../services/ui/toast";
import { shellCommandErrorMessage } from "../ipc/commandError";

export type PrepareModelOptions = { force?: boolean; skipAutoResume?: boolean };

export type PrepareModelDeps = {
  selection: () => { selectedHubModelId: string; catalogStatus: LocalAsrCatalogItem[] | null };
  lightRefresh: () => Promise<void>;
  packaged: () => boolean;
  clock?: PrepareClock;
};

const TEXT_THROTTLE_MS = 4_000;

export function usePrepareModelController(deps: PrepareModelDeps) {
  const [busy, setBusy] = useState(false);
  const [cancelling, setCancelling] = useState(false);
  const [progress, setProgressState] = useState(0);
  const [failure, setFailure] = useState<PrepareModelFailure | null>(null);
  const [message, setMessage] = useState("");
  const depsRef = useRef(deps);
  depsRef.current = deps;
  const clock = deps.clock ?? realPrepareClock;
  const job = useRef<AbortController | null>(null);
  const cancelFlag = useRef(false);
  const cancellingRef = useRef(false);
  const lastShown = useRef(-1);
  const lastTextAt = useRef(Number.NEGATIVE_INFINITY);

  const setProgress = useCallback((value: number, options: ProgressOptions = {}) => {
    const next = nextShownProgress(lastShown.current, value, options);
    if (next === lastShown.current) return;
    lastShown.current = next;
    setProgressState(next);
  }, []);

  const setText = useCallback(
    (text: string, force = false) => {
      const now = clock.now();
      if (!force && now - lastTextAt.current < TEXT_THROTTLE_MS) return;
      lastTextAt.current = now;
      setMessage(text);
    },
    [clock],
  );

  const setCancellingBoth = (on: boolean) => {
    cancellingRef.current = on;
    setCancelling(on);
  };

  // Busy with the bar at 0 and the activity flag on, before anything else renders.
  const begin = useCallback(() => {
    setBusy(true);
    setCancellingBoth(false);
    cancelFlag.current = false;
    setFailure(null);
    lastShown.current = -1;
    lastTextAt.current = Number.NEGATIVE_INFINITY;
    setProgress(0, { nonMonotonic: true });
    modelPrepareActivity.setState(true, true);
  }, [setProgress]);

  const end = useCallback(() => {
    modelPrepareActivity.setState(false, true);
    setBusy(false);
    setCancellingBoth(false);
    cancelFlag.current = false;
  }, []);

  const light = useCallback(() => depsRef.current.lightRefresh().catch(() => undefined), []);

  const sink: PrepareJobSink = useMemo(
    () => ({
      setProgress,
      shownProgress: () => lastShown.current,
      setText,
      setFailure,
      cancelRequested: () => cancelFlag.current,
      clearCancel: () => {
        cancelFlag.current = false;
        setCancellingBoth(false);
      },
      toast: (variant, text) => showToast({ variant, message: text }),
      lightRefresh: light,
    }),
    [setProgress, setText, light],
  );

  const prepareDefaultFunasrModel = useCallback(
    async (options: PrepareModelOptions = {}) => {
      if (bundledSeedActivity.getState()) {
        showToast({ variant: "warning", message: "内置语音模型正在准备中，请等待完成。" });
        return;
      }
      job.current?.abort();
      const controller = new AbortController();
      job.current = controller;
      const selection = depsRef.current.selection();
      const hub = resolveLocalAsrHubModelId(selection.selectedHubModelId);
      const label = catalogEntryForHub(hub)?.label ?? hub;
      const shipped = isDefaultBundledAsrTarget();
      const copyContext = { shipped, packaged: depsRef.current.packaged() };
      begin();
      setText("", true);
      if (!options.force) {
        const caps = await fetchAsrHealthCaps();
        const readiness = computeLocalAsrTranscribeReady(caps ? "ok" : "error", caps, hub, selection.catalogStatus);
        if (readiness.ready && readiness.sidecarMatchesSelection) {
          setProgress(100, { full: true });
          setText(`${label} 与必需辅助模型已就绪，无需重复复制。`, true);
          await light();
          end();
          return;
        }
      }
      if (shipped) {
        setText("正在从安装包复制内置语音模型…", true);
        let outcome;
        try {
          outcome = await ensureBundledAsrModelsSeededForPrepare((percent, text) => {
            setProgress(percent);
            setText(text);
          }, null);
        } catch (error) {
          outcome = { ok: false as const, message: shellCommandErrorMessage(error), noPack: false };
        }
        if (outcome.ok) {
          setProgress(100, { full: true });
          setText(outcome.message, true);
          await light();
          end();
          return;
        }
        if (!outcome.noPack) {
          setFailure({
            headline: outcome.message,
            tips: ["可尝试重启应用，或环境页点「重试内置侧车」。", "若仍失败，请清除模型缓存后重启（会重新从安装包复制）。"],
          });
          end();
          return;
        }
        setText("安装包无内置模型，改为从 ModelScope 下载…", true);
      }
      if (!options.force) setText("将校验并拉取当前所选模型（若已在磁盘缓存，侧车会快速完成，不会重复下载大文件）。", true);
      try {
        await runEnginePrepareJob({
          hubModelId: hub,
          label,
          force: options.force ?? false,
          autoResume: !options.skipAutoResume,
          needsPunc: hubModelNeedsPuncPrepare(hub),
          copy: copyContext,
          signal: controller.signal,
          sink,
          clock,
        });
      } finally {
        if (job.current === controller) {
          end();
          await light();
        }
      }
    },
    [begin, end, light, setProgress, setText, sink, clock],
  );

  const resetAfterCancel = useCallback(() => {
    job.current?.abort();
    job.current = null;
    end();
    setProgress(0, { nonMonotonic: true });
    void light();
  }, [end, light, setProgress]);

  const cancelPrepareModel = useCallback(async () => {
    if (isDefaultBundledAsrTarget()) {
      showToast({ variant: "info", message: "内置模型复制进行中，请等待完成；也可重启应用从头复制。" });
      return;
    }
    if (!job.current || cancellingRef.current) return;
    setFailure(null);
    setCancellingBoth(true);
    cancelFlag.current = true;
    setText("正在请求停止后台下载…", true);
    try {
      const response = await loopbackFetch(`${asrBaseUrl}/v1/models/prepare-cancel`, { method: "POST" });
      const json: unknown = await response.json().catch(() => null);
      if (isRecord(json) && json.cancelled === true) {
        setText("正在取消下载，等待侧车结束当前传输…", true);
        showToast({ variant: "info", message: "已请求取消下载，侧车将在当前文件传完后停止。" });
        return;
      }
      setText("侧车无进行中的下载；已结束等待。", true);
      showToast({ variant: "info", message: "侧车无进行中的下载，已停止等待。" });
    } catch {
      setText("无法联系 ASR 取消下载；可点「重新检测 ASR」或重启侧车后再试。", true);
      showToast({ variant: "error", message: "无法联系侧车取消下载；已停止等待。" });
    }
    resetAfterCancel();
  }, [resetAfterCancel, setText]);

  // The wizard's copy of the shipped pack shows in the same bar.
  const copyPresentation: CopyPresentationHandle = useMemo(
    () => ({
      begin,
      setProgress: (percent: number) => setProgress(percent),
      end,
    }),
    [begin, end, setProgress],
  );

  return {
    prepareModelBusy: busy,
    prepareModelCancelling: cancelling,
    prepareModelProgress: progress,
    prepareModelFailure: failure,
    funasrInstallMessage: message,
    setPrepareModelFailure: setFailure,
    setFunasrInstallMessage: setMessage,
    prepareDefaultFunasrModel,
    cancelPrepareModel,
    copyPresentation,
  };
}

export type PrepareModelController = ReturnType<typeof usePrepareModelController>;
