// The model card of 本机 ASR: the catalog view with the selected model's state, the progress
// bar with its label and tone, and the option texts of the model selection.
import type { AsrHealthCapabilities } from "./asrHealth";
import { ENGINE_PENDING } from "./asrEnvPresentation";
import { buildLocalAsrCatalogView, resolveLocalAsrHubModelId, selectedModelPrepareState, type LocalAsrCatalogItem } from "./localAsrModelCatalog";

export type AsrCatalogPresentationInput = {
  caps: AsrHealthCapabilities | null;
  catalogStatus: LocalAsrCatalogItem[] | null;
  selectedHubModelId: string;
  prepareBusy: boolean;
  prepareCancelling: boolean;
  prepareProgress: number;
  // The running job's progress label.
  jobLabel: string;
  shippedModelSetup: boolean;
  // The engine answered the last health refresh; without it nothing is known to be ready.
  engineAnswers: boolean;
};

export type AsrCatalogPresentation = {
  view: LocalAsrCatalogItem[];
  modelsCached: boolean;
  modelsReady: boolean;
  partialCache: boolean;
  sidecarMatchesSelection: boolean;
  selectedLabel: string;
  progress: number;
  progressLabel: string;
  tone: "success" | "muted";
};

export function buildAsrCatalogPresentation(input: AsrCatalogPresentationInput): AsrCatalogPresentation {
  const selected = resolveLocalAsrHubModelId(input.selectedHubModelId);
  if (!input.engineAnswers) return waitingForEngine(input, selected);
  const view = buildLocalAsrCatalogView(input.caps, input.catalogStatus, selected);
  const state = selectedModelPrepareState(view, selected, input.caps?.funasr_model_id);
  const item = view.find((entry) => entry.hub_model_id === selected);
  const running = input.prepareBusy || input.prepareCancelling;
  const mainCached = input.caps?.funasr_active_model_cached === true || input.caps?.funasr_default_model_cached === true;
  const partialCache = !state.cached && state.sidecarMatchesSelection && mainCached;
  const last = Math.round(input.prepareProgress);
  const progress = running ? last : state.cached ? 100 : last > 0 ? last : 0;
  let progressLabel: string;
  let shippedReadyLabel = false;
  if (running) progressLabel = input.jobLabel;
  else if (partialCache && !input.shippedModelSetup) progressLabel = "主模型已缓存 · 辅助模型待补齐";
  else if (input.shippedModelSetup) {
    if (state.readyForTranscribe) {
      progressLabel = "已就绪 · 100%";
      shippedReadyLabel = true;
    } else if (state.cached) progressLabel = "已复制 · 100%";
    else if (progress > 0) progressLabel = `复制暂停 · ${progress}%`;
    else progressLabel = "待从安装包复制";
  } else if (state.cached) progressLabel = "已缓存 · 100%";
  else if (progress > 0) progressLabel = `已暂停 · ${progress}%（可续传）`;
  else progressLabel = "未准备";
  return {
    view,
    modelsCached: state.cached,
    modelsReady: state.readyForTranscribe,
    partialCache,
    sidecarMatchesSelection: state.sidecarMatchesSelection,
    selectedLabel: item?.label ?? selected,
    progress,
    progressLabel,
    tone: shippedReadyLabel || (state.readyForTranscribe && !running) ? "success" : "muted",
  };
}

// The card while no engine answers: the selected model's name only, its state left open.
function waitingForEngine(input: AsrCatalogPresentationInput, selected: string): AsrCatalogPresentation {
  const view = buildLocalAsrCatalogView(null, input.catalogStatus, selected);
  const running = input.prepareBusy || input.prepareCancelling;
  const progress = running ? Math.round(input.prepareProgress) : 0;
  return {
    view,
    modelsCached: false,
    modelsReady: false,
    partialCache: false,
    sidecarMatchesSelection: false,
    selectedLabel: view.find((entry) => entry.hub_model_id === selected)?.label ?? selected,
    progress,
    progressLabel: running ? input.jobLabel : ENGINE_PENDING,
    tone: "muted",
  };
}

// An option's text; with no engine answering it says only that, since nothing is known to run.
export function catalogOptionText(item: LocalAsrCatalogItem, shippedModelSetup: boolean, engineAnswers: boolean): string {
  if (!engineAnswers) return `${item.label} · 本机 ASR 未运行`;
  const state = item.ready_for_transcribe ? " · 已就绪" : shippedModelSetup ? " · 待复制" : item.cached ? " · 已缓存" : " · 未就绪";
  return `${item.label}${state}${item.active ? " · 运行中" : ""}`;
}

// The card's closing note: "可直接转写" only when the engine can transcribe with the whole selection
// (model and language), as the status rows above say.
export function modelCardFooterNote(modelsReady: boolean, transcribeReady: boolean, engineAnswers: boolean, shippedCopyNote: string): string {
  if (modelsReady) return transcribeReady ? "当前模型已就绪，可直接转写。" : "当前模型已就绪，但暂不可转写：见上方状态说明。";
  return engineAnswers ? shippedCopyNote : "模型状态待侧车恢复后检测。";
}
