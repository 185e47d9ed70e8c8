// The model catalogue's controller: the stored selection and language, the engine's catalogue
// and capability flags, the start-up read of the backend preferences and the apply action.
import { useCallback, useEffect, useRef, useState } from "react";
import { asrBaseUrl } from "../config/env";
import { asrAppManagesBundledSidecar, getLocalAsrHubModelPref, getLocalAsrRecognitionLanguagePref } from "../ipc/projectAsrMaintenanceApi";
import { isShellRuntime } from "../ipc/runtime";
import { parseAsrRootCapabilities, isRecord } from "../services/asr/asrHealth";
import { applyHubModelToSidecar, APPLY_TIMEOUT_MS, applyTimeoutMessage } from "../services/asr/localAsrModelApply";
import { loopbackGetJson } from "../services/asr/loopbackFetch";
import {
  parseLocalAsrCatalogItems,
  readStoredLocalAsrHubModelId,
  readStoredLocalAsrRecognitionLanguage,
  resolveLocalAsrHubModelId,
  storeLocalAsrHubModelId,
  storeLocalAsrRecognitionLanguage,
  type LocalAsrCatalogItem,
} from "../services/asr/localAsrModelCatalog";
import { normalizeLocalAsrRecognitionLanguage, type LocalAsrRecognitionLanguage } from "../services/asr/recognitionLanguage";
import { showToast } from "../services/ui/toast";

export type LocalAsrModelCatalogController = ReturnType<typeof useLocalAsrModelCatalog>;

export function useLocalAsrModelCatalog(refreshAsrRuntimeInfo: () => Promise<void>) {
  const [selectedHubModelId, setSelected] = useState<string>(readStoredLocalAsrHubModelId);
  const [recognitionLanguage, setLanguage] = useState<LocalAsrRecognitionLanguage>(readStoredLocalAsrRecognitionLanguage);
  const [catalogStatus, setCatalogStatus] = useState<LocalAsrCatalogItem[] | null>(null);
  const [catalogCapable, setCatalogCapable] = useState(false);
  const [puncPrepareCapable, setPuncPrepareCapable] = useState(false);
  const [asyncTranscribeCapable, setAsyncCapable] = useState(false);
  const [applyBusy, setApplyBusy] = useState(false);
  const [appManagesSidecar, setAppManages] = useState(true);
  const selectionRef = useRef({ selectedHubModelId, recognitionLanguage, catalogStatus, asyncTranscribeCapable });
  selectionRef.current = { selectedHubModelId, recognitionLanguage, catalogStatus, asyncTranscribeCapable };

  const setSelectedHubModelId = useCallback((id: string) => {
    storeLocalAsrHubModelId(id);
    setSelected(resolveLocalAsrHubModelId(id));
  }, []);
  const setRecognitionLanguage = useCallback((language: string) => {
    storeLocalAsrRecognitionLanguage(language);
    setLanguage(normalizeLocalAsrRecognitionLanguage(language));
  }, []);

  const applyRootFlags = useCallback((root: unknown) => {
    const flags = parseAsrRootCapabilities(root);
    setPuncPrepareCapable(flags.puncPrepare);
    setAsyncCapable(flags.transcribeAsync);
    return flags;
  }, []);

  const syncCatalogFromHealth = useCallback(
    (healthJson: unknown, rootJson: unknown) => {
      const items = isRecord(healthJson) ? parseLocalAsrCatalogItems(healthJson.local_asr_model_catalog) : null;
      const flags = applyRootFlags(rootJson);
      setCatalogCapable(items !== null || flags.catalog);
      if (items) setCatalogStatus(items);
      return items !== null;
    },
    [applyRootFlags],
  );

  // Older engines lack the catalogue endpoint; its failures are ignored.
  const refreshCatalogFromSidecar = useCallback(async () => {
    if (!isShellRuntime()) return;
    try {
      const { status, json } = await loopbackGetJson("/v1/models/catalog", 8_000);
      const items = status >= 200 && status < 300 && isRecord(json) ? parseLocalAsrCatalogItems(json.items) : null;
      if (items) {
        setCatalogStatus(items);
        setCatalogCapable(true);
      }
    } catch {
      // ignored
    }
    try {
      const { status, json } = await loopbackGetJson("/", 5_000);
      if (status >= 200 && status < 300) applyRootFlags(json);
    } catch {
      // ignored
    }
  }, [applyRootFlags]);

  useEffect(() => {
    if (!isShellRuntime()) return;
    let live = true;
    Promise.all([getLocalAsrHubModelPref(), getLocalAsrRecognitionLanguagePref(), asrAppManagesBundledSidecar().catch(() => true)]).then(
      ([hub, language, managed]) => {
        if (!live) return;
        setAppManages(managed !== false);
        if (hub && hub.trim() !== "") setSelectedHubModelId(hub);
        setRecognitionLanguage(language);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [setSelectedHubModelId, setRecognitionLanguage]);

  const applySelectedModel = useCallback(async () => {
    const selection = { ...selectionRef.current, selectedHubModelId: resolveLocalAsrHubModelId(selectionRef.current.selectedHubModelId) };
    storeLocalAsrHubModelId(selection.selectedHubModelId);
    if (!isShellRuntime()) {
      showToast({ variant: "warning", message: "浏览器预览无法切换侧车模型，请在桌面应用中操作。" });
      return;
    }
    setApplyBusy(true);
    try {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const timedOut = new Promise<{ ok: false; message: string }>((resolve) => {
        timer = setTimeout(() => resolve({ ok: false, message: applyTimeoutMessage(appManagesSidecar) }), APPLY_TIMEOUT_MS);
      });
      const progress = (message: string) => showToast({ variant: "info", message, durationMs: 4_000 });
      const result = await Promise.race([applyHubModelToSidecar(selection, progress, appManagesSidecar), timedOut]).finally(() => clearTimeout(timer));
      if (result.ok) {
        if (result.ready) showToast({ variant: "success", message: result.message });
        else showToast({ variant: "info", message: result.message, durationMs: 6_000 });
      } else {
        showToast({ variant: "error", message: result.message });
      }
      await refreshAsrRuntimeInfo();
      try {
        const { status, json } = await loopbackGetJson("/", 5_000, asrBaseUrl);
        if (status >= 200 && status < 300) {
          if (applyRootFlags(json).catalog) setCatalogCapable(true);
        }
      } catch {
        // ignored
      }
      await refreshCatalogFromSidecar();
    } catch (error) {
      showToast({ variant: "error", message: `应用模型失败：${error instanceof Error ? error.message : String(error)}。可尝试「重试内置侧车」。` });
    } finally {
      setApplyBusy(false);
    }
  }, [appManagesSidecar, applyRootFlags, refreshAsrRuntimeInfo, refreshCatalogFromSidecar]);

  return {
    selectedHubModelId,
    recognitionLanguage,
    catalogStatus,
    catalogCapable,
    puncPrepareCapable,
    asyncTranscribeCapable,
    applyBusy,
    appManagesSidecar,
    setSelectedHubModelId,
    setRecognitionLanguage,
    syncCatalogFromHealth,
    refreshCatalogFromSidecar,
    applySelectedModel,
  };
}
