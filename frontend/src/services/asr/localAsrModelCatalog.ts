// Which recognition model and language the user wants, which one the engine runs, and the one
// readiness rule behind every statement that the selected model can transcribe.
import { readStorage, writeStorage } from "../../utils/safeStorage";
import type { AsrHealthCapabilities } from "./asrHealth";
import { LOCAL_ASR_RECOGNITION_LANGUAGES, normalizeLocalAsrRecognitionLanguage, type LocalAsrRecognitionLanguage } from "./recognitionLanguage";

export type LocalAsrCatalogEntry = {
  catalogId: string;
  label: string;
  hubModelId: string;
  diskHint: string;
  recommendLongAudio: boolean;
};

export type LocalAsrCatalogItem = {
  hub_model_id: string;
  catalog_id: string;
  label: string;
  disk_hint?: string;
  recommend_long_audio: boolean;
  cached: boolean;
  active: boolean;
  ready_for_transcribe: boolean;
};

export const DEFAULT_LOCAL_ASR_HUB_MODEL_ID = "iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch";

export const LOCAL_ASR_MODEL_CATALOG: readonly LocalAsrCatalogEntry[] = [
  {
    catalogId: "paraformer-long-vad-punc",
    label: "PocketSphinx 英语模型（en-US）",
    hubModelId: DEFAULT_LOCAL_ASR_HUB_MODEL_ID,
    diskHint: "约 1–2 GB",
    recommendLongAudio: true,
  },
];

const DEPRECATED_HUB_MODEL_IDS = new Set(["iic/SenseVoiceSmall"]);

export const LOCAL_ASR_HUB_MODEL_STORAGE_KEY = "kerno.localAsr.hubModelId";
export const LOCAL_ASR_LANGUAGE_STORAGE_KEY = "kerno.localAsr.recognitionLanguage";

export function migrateDeprecatedHubModelId(id: string): string {
  return DEPRECATED_HUB_MODEL_IDS.has(id.trim()) ? DEFAULT_LOCAL_ASR_HUB_MODEL_ID : id.trim();
}

export function catalogEntryForHub(hubModelId: string | null | undefined): LocalAsrCatalogEntry | undefined {
  const id = migrateDeprecatedHubModelId(hubModelId ?? "");
  return LOCAL_ASR_MODEL_CATALOG.find((entry) => entry.hubModelId === id);
}

// A catalog id stays, any other id with a "/" stays (hub models outside the catalog are
// allowed), anything else becomes the default.
export function resolveLocalAsrHubModelId(preferred: string | null | undefined): string {
  const id = migrateDeprecatedHubModelId(preferred ?? "");
  if (catalogEntryForHub(id) || id.includes("/")) return id;
  return DEFAULT_LOCAL_ASR_HUB_MODEL_ID;
}

export function readStoredLocalAsrHubModelId(): string {
  return resolveLocalAsrHubModelId(readStorage(LOCAL_ASR_HUB_MODEL_STORAGE_KEY));
}

export function storeLocalAsrHubModelId(id: string): void {
  writeStorage(LOCAL_ASR_HUB_MODEL_STORAGE_KEY, resolveLocalAsrHubModelId(id));
}

// Without a stored choice: the language the shipped engine recognises.
export const DEFAULT_LOCAL_ASR_RECOGNITION_LANGUAGE: LocalAsrRecognitionLanguage = "en";

export function readStoredLocalAsrRecognitionLanguage(): LocalAsrRecognitionLanguage {
  const stored = readStorage(LOCAL_ASR_LANGUAGE_STORAGE_KEY);
  return stored === null ? DEFAULT_LOCAL_ASR_RECOGNITION_LANGUAGE : normalizeLocalAsrRecognitionLanguage(stored);
}

const SPOKEN_LANGUAGE_NAMES: Record<LocalAsrRecognitionLanguage, string> = { zh: "中文", en: "英语", ja: "日语", ko: "韩语", yue: "粤语", auto: "自动检测语言" };

// "auto" on an engine that recognises one language is that language, and says so; an engine that
// recognises one language cannot detect another.
export function recognitionLanguageLabel(id: LocalAsrRecognitionLanguage, served: readonly LocalAsrRecognitionLanguage[] | undefined): string {
  const label = LOCAL_ASR_RECOGNITION_LANGUAGES.find((language) => language.id === id)?.label ?? id;
  if (id !== "auto" || !served || served.length !== 1) return label;
  return `${label}（本机只识别${SPOKEN_LANGUAGE_NAMES[served[0]]}）`;
}

// The languages the settings offer: those the engine serves ("auto" with any of them), or all
// when it does not say; a stored choice it cannot serve stays visible, marked as such.
export function offeredRecognitionLanguages(
  served: readonly LocalAsrRecognitionLanguage[] | undefined,
  chosen: LocalAsrRecognitionLanguage,
): { id: LocalAsrRecognitionLanguage; label: string }[] {
  if (!served || served.length === 0) return [...LOCAL_ASR_RECOGNITION_LANGUAGES];
  const servedOrAuto = (id: LocalAsrRecognitionLanguage) => served.includes(id) || id === "auto";
  return LOCAL_ASR_RECOGNITION_LANGUAGES.filter((language) => servedOrAuto(language.id) || language.id === chosen).map((language) =>
    servedOrAuto(language.id)
      ? { id: language.id, label: recognitionLanguageLabel(language.id, served) }
      : { ...language, label: `${language.label}（本机 ASR 不支持）` },
  );
}

// The start dialog's line on the language of a local run; with "auto" on a one-language engine it
// tells what happens to speech in any other language, and a language the engine does not serve is
// refused here already rather than only when the run starts.
export function localRecognitionLanguageLine(chosen: LocalAsrRecognitionLanguage, served: readonly LocalAsrRecognitionLanguage[] | undefined): string {
  const line = `识别语言：${recognitionLanguageLabel(chosen, served)}`;
  const refusal = unservedRecognitionLanguageMessage(served, chosen);
  if (refusal) return `${line}（本机 ASR 不支持）。${refusal}`;
  if (chosen === "auto" && served?.length === 1) return `${line}；其他语言的录音请改用在线 STT。`;
  return line;
}

// Where a text about the language is read: on the 本机 ASR page itself its controls are named as
// being right there; elsewhere the page is named.
export type LanguageTextPlace = "engine_page" | "elsewhere";

// The refusal of a chosen language the engine does not list ("auto" needs any); null when it is
// served or the engine does not say. The same sentence as the transcription gate's.
export function unservedRecognitionLanguageMessage(
  served: readonly LocalAsrRecognitionLanguage[] | undefined,
  chosen: LocalAsrRecognitionLanguage,
  place: LanguageTextPlace = "elsewhere",
): string | null {
  if (!served || served.includes(chosen) || (chosen === "auto" && served.length > 0)) return null;
  const names = served.map((id) => SPOKEN_LANGUAGE_NAMES[id]).join("、");
  const head = names === "" ? "本机 ASR 没有可用的识别语言" : `本机 ASR 只能识别${names}`;
  const choose = place === "engine_page" ? "或在下方「识别语言」改选" : "或在「环境 → 本机 ASR」改选识别语言";
  return `${head}，无法识别所选的${SPOKEN_LANGUAGE_NAMES[chosen]}录音。请在「环境 → 在线 STT」配置在线服务转写这段录音，${choose}。`;
}

// The chosen language differs from the one the running engine was started with: until it is
// applied, runs go out in the engine's language. Null when they agree or the engine does not say.
export function unappliedRecognitionLanguageMessage(
  engineLanguage: string | null | undefined,
  chosen: LocalAsrRecognitionLanguage,
  place: LanguageTextPlace = "elsewhere",
): string | null {
  if (blank(engineLanguage) || sidecarRecognitionLanguageMatchesSelection(engineLanguage, chosen)) return null;
  const apply = place === "engine_page" ? "请点击下方「应用并重启侧车」" : "请在「环境 → 本机 ASR」点击「应用并重启侧车」";
  return `识别语言已改为${SPOKEN_LANGUAGE_NAMES[chosen]}，尚未生效：${apply}后再转写。`;
}

export function storeLocalAsrRecognitionLanguage(language: string): void {
  writeStorage(LOCAL_ASR_LANGUAGE_STORAGE_KEY, normalizeLocalAsrRecognitionLanguage(language));
}

export function localAsrModelLabel(hubModelId: string): string {
  return catalogEntryForHub(hubModelId)?.label ?? hubModelId;
}

// Items without a hub id are dropped; a list without valid items counts as none.
export function parseLocalAsrCatalogItems(value: unknown): LocalAsrCatalogItem[] | null {
  if (!Array.isArray(value)) return null;
  const items: LocalAsrCatalogItem[] = [];
  for (const raw of value) {
    if (typeof raw !== "object" || raw === null) continue;
    const item = raw as Record<string, unknown>;
    const hub = typeof item.hub_model_id === "string" ? item.hub_model_id.trim() : "";
    if (hub === "") continue;
    items.push({
      hub_model_id: hub,
      catalog_id: typeof item.catalog_id === "string" ? item.catalog_id : hub,
      label: typeof item.label === "string" ? item.label : hub,
      ...(typeof item.disk_hint === "string" ? { disk_hint: item.disk_hint } : {}),
      recommend_long_audio: item.recommend_long_audio === true,
      cached: item.cached === true,
      active: item.active === true,
      ready_for_transcribe: item.ready_for_transcribe === true,
    });
  }
  return items.length > 0 ? items : null;
}

type ReadinessHealth = "checking" | "ok" | "error";

const sameHub = (a: string | null | undefined, b: string | null | undefined) =>
  migrateDeprecatedHubModelId(a ?? "") === migrateDeprecatedHubModelId(b ?? "");
const blank = (value: string | null | undefined) => (value ?? "").trim() === "";

function memoryAgrees(caps: AsrHealthCapabilities): boolean {
  if (caps.model_memory_matches_config !== undefined) return caps.model_memory_matches_config || blank(caps.funasr_loaded_model_id);
  return blank(caps.funasr_model_id) || blank(caps.funasr_loaded_model_id) || sameHub(caps.funasr_model_id, caps.funasr_loaded_model_id);
}

export function computeLocalAsrTranscribeReady(
  health: ReadinessHealth,
  caps: AsrHealthCapabilities | null,
  selectedHubModelId?: string | null,
  catalogStatus?: LocalAsrCatalogItem[] | null,
): { ready: boolean; sidecarMatchesSelection: boolean } {
  if (health !== "ok" || !caps) return { ready: false, sidecarMatchesSelection: false };
  const selected = resolveLocalAsrHubModelId(selectedHubModelId ?? readStoredLocalAsrHubModelId());
  const matching = !blank(caps.funasr_model_id) && sameHub(caps.funasr_model_id, selected);
  if (!matching) return { ready: false, sidecarMatchesSelection: false };
  if (!memoryAgrees(caps)) return { ready: false, sidecarMatchesSelection: true };
  if (caps.selected_model_ready !== undefined) {
    return { ready: caps.selected_model_ready || caps.funasr_required_models_cached, sidecarMatchesSelection: true };
  }
  const item = buildLocalAsrCatalogView(caps, catalogStatus, selected).find((view) => sameHub(view.hub_model_id, selected));
  return { ready: item?.ready_for_transcribe ?? false, sidecarMatchesSelection: true };
}

// The active entry's cached and ready values follow the engine's own report.
function activeEntryState(caps: AsrHealthCapabilities): { cached: boolean; ready: boolean } | null {
  const complete = caps.funasr_required_models_cached;
  const mainCached = caps.funasr_active_model_cached || caps.funasr_default_model_cached;
  if (caps.selected_model_ready === true || complete) return { cached: true, ready: true };
  if (mainCached) return { cached: false, ready: false };
  return null;
}

export function buildLocalAsrCatalogView(
  caps: AsrHealthCapabilities | null,
  catalogStatus: LocalAsrCatalogItem[] | null | undefined,
  selectedHubModelId: string,
): LocalAsrCatalogItem[] {
  const engineHub = blank(caps?.funasr_model_id) ? null : migrateDeprecatedHubModelId(caps!.funasr_model_id!);
  const activeHub = engineHub ?? migrateDeprecatedHubModelId(selectedHubModelId);
  return LOCAL_ASR_MODEL_CATALOG.map((entry) => {
    const status = catalogStatus?.find((item) => sameHub(item.hub_model_id, entry.hubModelId));
    let cached = status?.cached ?? false;
    let ready = status?.ready_for_transcribe ?? false;
    const active = entry.hubModelId === activeHub;
    if (active && engineHub && caps) {
      const decided = activeEntryState(caps);
      if (decided) ({ cached, ready } = decided);
    }
    return {
      hub_model_id: entry.hubModelId,
      catalog_id: status?.catalog_id ?? entry.catalogId,
      label: status?.label ?? entry.label,
      disk_hint: status?.disk_hint ?? entry.diskHint,
      recommend_long_audio: status?.recommend_long_audio ?? entry.recommendLongAudio,
      cached,
      active,
      ready_for_transcribe: ready,
    };
  });
}

export function selectedModelPrepareState(
  view: LocalAsrCatalogItem[],
  selectedHubModelId: string,
  engineHubModelId: string | null | undefined,
): { cached: boolean; readyForTranscribe: boolean; sidecarMatchesSelection: boolean } {
  const item = view.find((entry) => sameHub(entry.hub_model_id, selectedHubModelId));
  const matching = !blank(engineHubModelId) && sameHub(engineHubModelId, selectedHubModelId);
  return { cached: item?.cached ?? false, readyForTranscribe: matching && (item?.ready_for_transcribe ?? false), sidecarMatchesSelection: matching };
}

export function hubModelNeedsPuncPrepare(hubModelId: string): boolean {
  const id = migrateDeprecatedHubModelId(hubModelId).toLowerCase();
  if (["sensevoice", "fun-asr-nano", "qwen"].some((part) => id.includes(part))) return false;
  return ["paraformer", "vad-punc", "vad_punc"].some((part) => id.includes(part));
}

export function sidecarRecognitionLanguageMatchesSelection(engineLanguage: string | null | undefined, selected: string): boolean {
  if (blank(engineLanguage)) return false;
  return normalizeLocalAsrRecognitionLanguage(engineLanguage) === normalizeLocalAsrRecognitionLanguage(selected);
}

export function sidecarConfigMatchesHub(caps: AsrHealthCapabilities, hubModelId: string, language: string): boolean {
  const hub = migrateDeprecatedHubModelId(hubModelId);
  if (!blank(caps.funasr_loaded_model_id) && migrateDeprecatedHubModelId(caps.funasr_loaded_model_id!) !== hub) return false;
  return migrateDeprecatedHubModelId(caps.funasr_model_id ?? "") === hub && sidecarRecognitionLanguageMatchesSelection(caps.funasr_language, language);
}
