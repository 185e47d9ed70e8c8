// The engine's health as the front end reads it: the capabilities of GET "/health", the flags of
// the root document, a one-shot read, a poll with a predicate and the model unload request.
import { asrBaseUrl } from "../../config/env";
import { normalizeLocalAsrRecognitionLanguage, parseRecognitionLanguages, type LocalAsrRecognitionLanguage } from "./recognitionLanguage";
import { loopbackFetch, loopbackGetJson } from "./loopbackFetch";
import { sleep } from "../../utils/sleep";

export type AsrHealthCapabilities = {
  ffmpeg_ok: boolean;
  funasr_import_ok: boolean;
  funasr_model_configured: boolean;
  funasr_model_explicit_from_env: boolean;
  funasr_default_model_cached: boolean;
  funasr_active_model_cached: boolean;
  funasr_vad_model_cached: boolean;
  funasr_required_models_cached: boolean;
  funasr_ready: boolean;
  ready_for_transcribe: boolean;
  funasr_punc_model_cached?: boolean;
  model_loaded_in_memory?: boolean;
  model_memory_matches_config?: boolean;
  selected_model_ready?: boolean;
  transcription_mode: "funasr" | "stub";
  funasr_model_id: string | null;
  funasr_loaded_model_id: string | null;
  funasr_device: string | null;
  funasr_loaded_device: string | null;
  funasr_punc_model_id: string | null;
  kerno_models_root: string | null;
  funasr_language: LocalAsrRecognitionLanguage | null;
  // The languages the engine's installed models recognise, when it says.
  recognition_languages?: LocalAsrRecognitionLanguage[];
  funasr_device_source: "env" | "auto" | null;
  // What the engine calls itself and its model, when it says.
  engine?: string | null;
  model_label?: string | null;
  inference_queue_pending?: number;
  inference_queue_running?: number;
  inference_requested_workers?: number;
  inference_max_workers?: number;
};

export type AsrRootCapabilities = { catalog: boolean; puncPrepare: boolean; transcribeAsync: boolean };

export type ModelMemoryState = "disk" | "loaded";

export type AsrModelUnloadResult = { status: string; funasr_loaded_model_id: string | null; funasr_model_id: string | null };

const STRICT_FLAGS = [
  "ffmpeg_ok",
  "funasr_import_ok",
  "funasr_model_configured",
  "funasr_model_explicit_from_env",
  "funasr_default_model_cached",
  "funasr_active_model_cached",
  "funasr_vad_model_cached",
  "funasr_required_models_cached",
  "funasr_ready",
  "ready_for_transcribe",
] as const;
const OPTIONAL_FLAGS = ["funasr_punc_model_cached", "model_loaded_in_memory", "model_memory_matches_config", "selected_model_ready"] as const;
const TEXT_FIELDS = [
  "funasr_model_id",
  "funasr_loaded_model_id",
  "funasr_device",
  "funasr_loaded_device",
  "funasr_punc_model_id",
  "kerno_models_root",
  "engine",
  "model_label",
] as const;
const COUNT_FIELDS = ["inference_queue_pending", "inference_queue_running", "inference_requested_workers", "inference_max_workers"] as const;

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function isKernoAsrHealthBody(value: unknown): value is Record<string, unknown> {
  return isRecord(value) && value.status === "ok" && value.service === "kerno-asr";
}

// Null for anything that is not this system's engine.
export function parseAsrHealthJson(value: unknown): AsrHealthCapabilities | null {
  if (!isKernoAsrHealthBody(value)) return null;
  const caps: Record<string, unknown> = {};
  for (const key of STRICT_FLAGS) caps[key] = value[key] === true;
  for (const key of OPTIONAL_FLAGS) if (typeof value[key] === "boolean") caps[key] = value[key];
  for (const key of TEXT_FIELDS) caps[key] = typeof value[key] === "string" ? value[key] : null;
  for (const key of COUNT_FIELDS) if (typeof value[key] === "number" && Number.isFinite(value[key])) caps[key] = value[key];
  caps.transcription_mode = value.transcription_mode === "funasr" ? "funasr" : "stub";
  caps.funasr_language = typeof value.funasr_language === "string" ? normalizeLocalAsrRecognitionLanguage(value.funasr_language) : null;
  const served = parseRecognitionLanguages(value.recognition_languages);
  if (served) caps.recognition_languages = served;
  caps.funasr_device_source = value.funasr_device_source === "env" || value.funasr_device_source === "auto" ? value.funasr_device_source : null;
  return caps as AsrHealthCapabilities;
}

const rootPath = (root: Record<string, unknown>, key: string): string | null => (typeof root[key] === "string" ? (root[key] as string) : null);

export function parseAsrRootCapabilities(root: unknown): AsrRootCapabilities {
  if (!isRecord(root)) return { catalog: false, puncPrepare: false, transcribeAsync: false };
  return {
    catalog: rootPath(root, "model_catalog") !== null,
    puncPrepare: rootPath(root, "prepare_cancel")?.includes("/v1/models/prepare-cancel") ?? false,
    transcribeAsync: rootPath(root, "transcribe_async")?.includes("/v1/transcribe/async") ?? false,
  };
}

export function deriveModelMemoryState(caps: Pick<AsrHealthCapabilities, "funasr_loaded_model_id"> | null): ModelMemoryState {
  return (caps?.funasr_loaded_model_id ?? "").trim() !== "" ? "loaded" : "disk";
}

export async function fetchAsrHealthCaps(base: string = asrBaseUrl): Promise<AsrHealthCapabilities | null> {
  try {
    const { status, json } = await loopbackGetJson("/health", 8_000, base);
    return status >= 200 && status < 300 ? parseAsrHealthJson(json) : null;
  } catch {
    return null;
  }
}


// After the deadline one more read is answered as it comes, so callers test the predicate again.
export async function pollLoopbackHealthUntil(
  deadlineMs = 90_000,
  intervalMs = 1_000,
  predicate: (caps: AsrHealthCapabilities) => boolean = (caps) => caps.funasr_ready,
  base: string = asrBaseUrl,
): Promise<AsrHealthCapabilities | null> {
  const end = Date.now() + deadlineMs;
  while (Date.now() < end) {
    const caps = await fetchAsrHealthCaps(base);
    if (caps && predicate(caps)) return caps;
    await sleep(intervalMs);
  }
  return fetchAsrHealthCaps(base);
}

const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);

export async function postAsrModelUnload(base: string = asrBaseUrl): Promise<AsrModelUnloadResult | null> {
  try {
    const response = await loopbackFetch(`${base}/v1/models/unload`, { method: "POST", body: "{}", loopbackTimeoutMs: 8_000 }, base);
    if (!response.ok) {
      console.warn("[asr] model unload failed", response.status);
      return null;
    }
    const json: unknown = await response.json();
    if (!isRecord(json)) return null;
    return {
      status: textOrNull(json.status) ?? "",
      funasr_loaded_model_id: textOrNull(json.funasr_loaded_model_id),
      funasr_model_id: textOrNull(json.funasr_model_id),
    };
  } catch (error) {
    console.warn("[asr] model unload error", error);
    return null;
  }
}
