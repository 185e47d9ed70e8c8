// The controller of the LLM settings page: the form over the stored connection, the local/cloud
// switch, saving (key store, connection, prompts), the probe and the prompt editor's draft.
// Every change that reaches storage advances the LLM refresh sequence.
import { useCallback, useEffect, useState } from "react";
import {
  getLlmPromptDefaults,
  llmDeleteApiKey,
  llmMigrateLegacyApiKey,
  llmProbeConnection,
  llmSaveApiKey,
  type LlmPromptDefaults,
  type PostprocessRuntimeBridge,
} from "../ipc/postprocessApi";
import { bumpLlmRuntimeEpoch, redetectLlmOllama } from "../services/llm/llmEnvRuntimeStore";
import { ollamaDetectReady, type LlmEnvSettingsOverlay } from "../services/llm/llmEnvPresentation";
import { getLlmProviderDefinition, isLocalLoopbackLlmProvider, OLLAMA_PROVIDER_ID } from "../services/llm/llmProviderCatalog";
import {
  persistLlmPromptOverrides,
  readLlmPromptOverridesFromStorage,
  mergePromptDraftWithDefaults,
  resolveEffectiveLlmPromptOverrides,
  clearLlmPromptOverrides,
  validateLlmPromptOverrides,
  type LlmPromptOverrides,
} from "../services/llm/llmPromptStorage";
import {
  applyLlmProviderPreset,
  DEFAULT_LLM_API_KEY_ID,
  isCorruptLlmApiKeyId,
  isLlmRuntimeReady,
  isLoopbackHttpUrl,
  LLM_STORAGE_KEYS,
  LOOPBACK_PLACEHOLDER_API_KEY,
  markLlmConnectionVerified,
  normalizeLlmApiKeyId,
  persistLlmRuntimeConfig,
  readLastCloudRuntimeConfig,
  readLlmRuntimeConfigFromStorage,
  snapshotLastCloudRuntimeFromStorage,
  tryBuildPostprocessRuntimeBridge,
  validateLlmConnectionDraft,
  type LlmRuntimeConfig,
} from "../services/llm/llmRuntimeStorage";
import { humanizeInvokeError } from "../services/ui/humanizeInvokeError";
import { toast } from "../services/ui/toast";
import { readStorage } from "../utils/safeStorage";
import { waitMinVisibleBusy } from "../utils/minVisibleBusy";
import { useLlmEnvStatus, useLlmKeychainReady } from "./useLlmEnvStatus";

type Form = { providerId: string; baseUrl: string; model: string };

export const LLM_PROBE_NO_KEY = "请先填写 API 密钥，或使用已保存的本地密钥。";

const trimmedOr = (...values: (string | undefined)[]) => values.map((v) => (v ?? "").trim()).find((v) => v !== "") ?? "";

// The runtime a probe sends: the form's values, with the typed key or the stored credentials.
export function buildLlmProbeRuntime(form: Form, typedKey: string, useStored: boolean): PostprocessRuntimeBridge {
  const stored = readLlmRuntimeConfigFromStorage();
  const preset = getLlmProviderDefinition(form.providerId);
  const baseUrl = trimmedOr(form.baseUrl, stored.baseUrl, preset?.defaultBaseUrl);
  const model = trimmedOr(form.model, stored.model, preset?.defaultModel);
  const provider = preset?.label ?? form.providerId;
  const insecure = isLoopbackHttpUrl(baseUrl);
  if (isLocalLoopbackLlmProvider(form.providerId)) {
    return { provider, baseUrl, model, apiKey: typedKey.trim() || LOOPBACK_PLACEHOLDER_API_KEY, allowInsecureHttp: true };
  }
  if (!useStored && typedKey.trim() !== "") return { provider, baseUrl, model, apiKey: typedKey.trim(), ...(insecure ? { allowInsecureHttp: true } : {}) };
  const bridge = tryBuildPostprocessRuntimeBridge();
  if (!bridge) throw new Error(LLM_PROBE_NO_KEY);
  return bridge;
}

function usePromptEditor() {
  const [defaults, setDefaults] = useState<LlmPromptDefaults | null>(null);
  const [loadError, setLoadError] = useState("");
  const [draft, setDraft] = useState<LlmPromptOverrides>(() => readLlmPromptOverridesFromStorage());
  useEffect(() => {
    let live = true;
    getLlmPromptDefaults().then(
      (d) => {
        if (!live) return;
        setDefaults(d);
        setDraft(mergePromptDraftWithDefaults(readLlmPromptOverridesFromStorage(), d));
      },
      (error: unknown) => live && setLoadError(humanizeInvokeError(error) || "无法加载默认提示词。"),
    );
    return () => {
      live = false;
    };
  }, []);
  const persist = () => {
    if (!defaults) {
      persistLlmPromptOverrides(draft);
      return;
    }
    validateLlmPromptOverrides(draft);
    const effective = resolveEffectiveLlmPromptOverrides(draft, defaults);
    if (effective) persistLlmPromptOverrides(effective);
    else clearLlmPromptOverrides();
  };
  const customised = defaults !== null && resolveEffectiveLlmPromptOverrides(draft, defaults) !== undefined;
  return {
    defaults,
    loadError,
    draft,
    customised,
    setField: (field: keyof LlmPromptDefaults, value: string) => setDraft((d) => ({ ...d, [field]: value })),
    resetAll: () => defaults && setDraft({ ...defaults }),
    persist,
  };
}

export function useEnvLlmConfigPanel(appBusy = false) {
  const [form, setForm] = useState<Form>({ providerId: "deepseek", baseUrl: "", model: "" });
  const [apiKey, setApiKey] = useState("");
  const [savedApiKeyId, setSavedApiKeyId] = useState<string | undefined>(undefined);
  // Read before anything reads the configuration, which repairs a broken id in storage.
  const [misplacedKeyId, setMisplacedKeyId] = useState<string | undefined>(() => {
    const raw = readStorage(LLM_STORAGE_KEYS.apiKeyId);
    return raw !== null && isCorruptLlmApiKeyId(raw) ? raw.trim() : undefined;
  });
  const [keychainRefreshSeq, setKeychainRefreshSeq] = useState(0);
  const [saveBusy, setSaveBusy] = useState(false);
  const [probeBusy, setProbeBusy] = useState(false);
  const [refreshSeq, setRefreshSeq] = useState(0);
  const prompts = usePromptEditor();
  const keychain = useLlmKeychainReady(keychainRefreshSeq);

  const recheckKey = () => setKeychainRefreshSeq((n) => n + 1);
  const announce = useCallback(() => {
    setRefreshSeq((n) => n + 1);
    bumpLlmRuntimeEpoch();
  }, []);
  const loadForm = (config: LlmRuntimeConfig) => setForm({ providerId: config.providerId, baseUrl: config.baseUrl, model: config.model });

  useEffect(() => {
    const misplaced = misplacedKeyId;
    const stored = readLlmRuntimeConfigFromStorage();
    loadForm(stored);
    setSavedApiKeyId(stored.apiKeyId);
    if (!misplaced) return recheckKey();
    llmMigrateLegacyApiKey(misplaced).then(
      (moved) => {
        if (moved) {
          setMisplacedKeyId(undefined);
          recheckKey();
        }
      },
      () => undefined, // the user can save the key again
    );
  }, []);

  const preset = getLlmProviderDefinition(form.providerId);
  const baseUrl = form.baseUrl.trim() || preset?.defaultBaseUrl || "";
  const localPreset = isLocalLoopbackLlmProvider(form.providerId);
  const formBusy = appBusy || saveBusy || probeBusy;
  const overlay: LlmEnvSettingsOverlay = {
    hasLocalKeyRef: isLlmRuntimeReady() || (!localPreset && apiKey.trim() !== ""),
    hasTypedKey: apiKey.trim() !== "",
    ...(keychain.checking ? {} : { keychainPresent: keychain.keychainReady }),
    configDraft: form,
  };
  const status = useLlmEnvStatus(refreshSeq, overlay);

  const probe = async (afterSave: boolean) => {
    setProbeBusy(true);
    const startedAt = Date.now();
    try {
      const runtime = buildLlmProbeRuntime(form, apiKey, afterSave);
      const reply = await llmProbeConnection(runtime);
      if (reply.ok) {
        let keyId = savedApiKeyId ?? readLlmRuntimeConfigFromStorage().apiKeyId;
        if (!localPreset && !afterSave && apiKey.trim() !== "") {
          if (misplacedKeyId) await llmDeleteApiKey(misplacedKeyId).catch(() => undefined);
          keyId = await llmSaveApiKey(apiKey.trim(), DEFAULT_LLM_API_KEY_ID, baseUrl);
          setMisplacedKeyId(undefined);
          setSavedApiKeyId(keyId);
          setApiKey("");
        }
        const probed: LlmRuntimeConfig = {
          providerId: form.providerId,
          baseUrl,
          model: form.model.trim() || preset?.defaultModel || "",
          ...(!localPreset && keyId ? { apiKeyId: keyId } : {}),
        };
        persistLlmRuntimeConfig(probed, { clearApiKeyId: localPreset });
        markLlmConnectionVerified(readLlmRuntimeConfigFromStorage());
        recheckKey();
        announce();
        toast.success(`${reply.message}（约 ${reply.latency_ms ?? "?"} ms）`);
      } else {
        toast.error(reply.message);
      }
    } catch (error) {
      toast.errorFromUnknown(error);
    } finally {
      await waitMinVisibleBusy(startedAt);
      setProbeBusy(false);
    }
  };

  const detectAfterSave = async () => {
    const reply = await redetectLlmOllama();
    if (reply.reachable && ollamaDetectReady(reply)) toast.success(reply.message.trim() || "Ollama 连接就绪。");
    else toast.error(reply.message.trim() || "Ollama 不可达，请确认本机服务已启动。");
  };

  const save = async () => {
    setSaveBusy(true);
    let next: "detect" | "probe" | null = null;
    try {
      try {
        validateLlmConnectionDraft(form.providerId, form.baseUrl);
      } catch (error) {
        toast.error(humanizeInvokeError(error));
        return;
      }
      let keyId = normalizeLlmApiKeyId(savedApiKeyId) ?? readLlmRuntimeConfigFromStorage().apiKeyId;
      let typedStored = false;
      if (apiKey.trim() !== "") {
        if (misplacedKeyId) await llmDeleteApiKey(misplacedKeyId).catch(() => undefined);
        keyId = await llmSaveApiKey(apiKey.trim(), DEFAULT_LLM_API_KEY_ID, baseUrl);
        setMisplacedKeyId(undefined);
        typedStored = true;
      } else if (misplacedKeyId && (await llmMigrateLegacyApiKey(misplacedKeyId))) {
        keyId = DEFAULT_LLM_API_KEY_ID;
        setMisplacedKeyId(undefined);
      }
      if (localPreset || !keyId) {
        persistLlmRuntimeConfig(form, { clearApiKeyId: true });
        prompts.persist();
        setSavedApiKeyId(undefined);
        if (localPreset) setApiKey("");
        recheckKey();
        announce();
        if (localPreset) {
          toast.success("已保存，正在探测连接…");
          next = "detect";
        } else {
          toast.info("已保存 LLM 配置与提示词；云端调用前仍需填写 API 密钥。");
        }
      } else {
        persistLlmRuntimeConfig({ ...form, apiKeyId: keyId });
        prompts.persist();
        setSavedApiKeyId(keyId);
        if (typedStored) setApiKey("");
        recheckKey();
        announce();
        toast.success("已保存，正在探测连接…");
        next = "probe";
      }
    } catch (error) {
      toast.error(humanizeInvokeError(error));
    } finally {
      setSaveBusy(false);
    }
    if (next === "detect") await detectAfterSave();
    if (next === "probe") await probe(true);
  };

  const chooseLocal = () => {
    if (localPreset) return;
    snapshotLastCloudRuntimeFromStorage();
    const ollama = applyLlmProviderPreset(OLLAMA_PROVIDER_ID);
    persistLlmRuntimeConfig(ollama, { clearApiKeyId: true });
    loadForm(ollama);
    setSavedApiKeyId(undefined);
    setApiKey("");
    toast.info("已切换 Ollama，请探测连接。");
    recheckKey();
    announce();
  };

  const chooseCloud = () => {
    if (!localPreset) return;
    const last = readLastCloudRuntimeConfig();
    persistLlmRuntimeConfig(last, last.apiKeyId ? {} : { clearApiKeyId: true });
    loadForm(last);
    setSavedApiKeyId(last.apiKeyId);
    setApiKey("");
    const label = getLlmProviderDefinition(last.providerId)?.label ?? "云端";
    toast.info(last.apiKeyId ? `已切换到 ${label}，请探测连接。` : `已切换到 ${label}，请填写密钥并保存。`);
    recheckKey();
    announce();
  };

  const choosePreset = (id: string) => loadForm(applyLlmProviderPreset(id));

  const clearSavedKey = async () => {
    const id = savedApiKeyId ?? readLlmRuntimeConfigFromStorage().apiKeyId;
    try {
      if (id) await llmDeleteApiKey(id);
      persistLlmRuntimeConfig(readLlmRuntimeConfigFromStorage(), { clearApiKeyId: true });
      setSavedApiKeyId(undefined);
      setApiKey("");
      recheckKey();
      announce();
      toast.success("已清除已保存密钥。");
    } catch (error) {
      toast.errorFromUnknown(error);
    }
  };

  return {
    form,
    setField: (field: keyof Form, value: string) => setForm((f) => ({ ...f, [field]: value })),
    apiKey,
    setApiKey,
    savedApiKeyId,
    keychain,
    preset,
    localPreset,
    formBusy,
    saveBusy,
    probeBusy,
    status,
    prompts,
    save,
    probe: () => void probe(false),
    detect: () => void status.refreshDetect(),
    chooseLocal,
    chooseCloud,
    choosePreset,
    restorePresetDefaults: () => choosePreset(form.providerId),
    clearSavedKey,
  };
}

export type EnvLlmConfigPanelController = ReturnType<typeof useEnvLlmConfigPanel>;
