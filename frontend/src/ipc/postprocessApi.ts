import { computeSingleTextDiff, type TextDiffSpan } from "../services/text/textDiff";
import { invoke } from "./core";
import { apiKeySlot } from "./wire";

export type LlmPromptDefaults = {
  stageBSystem: string;
  stageBInstructions: string;
  autoPunctuateSystem: string;
  autoPunctuateInstructions: string;
  exportPolishSystem: string;
  exportPolishInstructions: string;
};

export type PostprocessPromptOverrides = { [K in keyof LlmPromptDefaults]?: string | null };

export type PostprocessRuntimeBridge = {
  provider: string;
  baseUrl: string;
  model: string;
  apiKey?: string;
  apiKeyId?: string | null;
  allowInsecureHttp?: boolean;
  promptOverrides?: PostprocessPromptOverrides | null;
};

export type PostprocessAutoPunctuateRequest = {
  task: "auto_punctuate";
  request_id?: string | null;
  segment_uid: string;
  text: string;
  neighbor_snippets?: string[];
  neighbor_context?: { role: string; text: string }[];
  runtime?: PostprocessRuntimeBridge | null;
};

export type PostprocessAutoPunctuateRawResponse = { text: string; provider: string; latency_ms: number };
export type PostprocessAutoPunctuateResponse = PostprocessAutoPunctuateRawResponse & { diff: TextDiffSpan[] };

export type RefineSegmentItem = { uid: string; startSec: number; endSec: number; text: string };

export type SegmentRefineOp =
  | { op: "update_text"; uid: string; text: string }
  | { op: "merge"; uids: string[] }
  | { op: "split"; uid: string; at_sec: number; left_text: string; right_text: string };

export type PostprocessRefineSegmentsRequest = {
  task: "refine_segments";
  requestId?: string | null;
  segments: RefineSegmentItem[];
  runtime?: PostprocessRuntimeBridge | null;
};

export type PostprocessRefineSegmentsResponse = {
  ops: SegmentRefineOp[];
  rationale?: string;
  provider: string;
  latencyMs: number;
};

export type PostprocessStageBProofreadRequest = {
  task: "stage_b_proofread";
  requestId?: string | null;
  segments: RefineSegmentItem[];
  runtime?: PostprocessRuntimeBridge | null;
};

export type StageBLexiconDropStats = {
  parseMalformed: number;
  unchanged: number;
  invalid: number;
  ungrounded: number;
  evidenceMismatch: number;
  llmHomophone: number;
};

export type GroundedLexiconOp = { uid: string; text: string; evidence: { type: string; ref: string } };

export type PostprocessStageBProofreadResponse = {
  ops: SegmentRefineOp[];
  items: GroundedLexiconOp[];
  warnings: string[];
  droppedOps: number;
  dropStats?: Partial<StageBLexiconDropStats>;
  rationale?: string;
  packMeta?: { glossaryCount: number; rulesCount: number; truncated: boolean };
  provider: string;
  latencyMs: number;
};

export type PostprocessExportPolishRequest = {
  task: "export_polish" | "lecture_paragraphs";
  requestId?: string | null;
  body: string;
  lineCount?: number | null;
  runtime: PostprocessRuntimeBridge;
  ruleHints?: string | null;
  glossaryHints?: string | null;
};

export type PostprocessExportPolishResponse = {
  punctLines: string[];
  breakAfterLine: number[];
  provider: string;
  latencyMs: number;
};

export type LlmProbeConnectionResponse = {
  ok: boolean;
  status?: number;
  message: string;
  latency_ms?: number;
  probeMethod?: "chat_completion_ping" | "models_list";
  endpoint: string;
};

export type OllamaDetectResponse = {
  reachable: boolean;
  modelCount: number;
  hasQwen257b: boolean;
  hasConfiguredModel?: boolean;
  message: string;
};

export type OllamaDetectOptions = { tagsUrl?: string; model?: string };

export async function getLlmPromptDefaults(): Promise<LlmPromptDefaults> {
  return invoke<LlmPromptDefaults>("get_llm_prompt_defaults");
}

// Adds the span the model changed, for highlighting.
export async function postprocessAutoPunctuate(req: PostprocessAutoPunctuateRequest): Promise<PostprocessAutoPunctuateResponse> {
  const raw = await invoke<PostprocessAutoPunctuateRawResponse>("postprocess_auto_punctuate", { req });
  return { ...raw, diff: computeSingleTextDiff(req.text, raw.text) };
}

export async function postprocessCancelAutoPunctuate(requestId: string): Promise<boolean> {
  return invoke<boolean>("postprocess_cancel_auto_punctuate", { req: { request_id: requestId } });
}

export async function postprocessRefineSegments(req: PostprocessRefineSegmentsRequest): Promise<PostprocessRefineSegmentsResponse> {
  return invoke<PostprocessRefineSegmentsResponse>("postprocess_refine_segments", { req });
}

export async function postprocessStageBProofread(
  req: PostprocessStageBProofreadRequest,
): Promise<PostprocessStageBProofreadResponse> {
  return invoke<PostprocessStageBProofreadResponse>("postprocess_stage_b_proofread", { req });
}

export async function postprocessExportPolish(req: PostprocessExportPolishRequest): Promise<PostprocessExportPolishResponse> {
  return invoke<PostprocessExportPolishResponse>("postprocess_export_polish", { req });
}

export async function postprocessCancelExportPolish(requestId: string): Promise<boolean> {
  return invoke<boolean>("postprocess_cancel_export_polish", { req: { request_id: requestId } });
}

// The key is then sent only to the host of `baseUrl`.
export async function llmSaveApiKey(apiKey: string, apiKeyId: string | null | undefined, baseUrl: string): Promise<string> {
  return invoke<string>("llm_save_api_key", { req: { ...apiKeySlot(apiKeyId), apiKey, baseUrl } });
}

export async function llmHasStoredApiKey(apiKeyId?: string | null): Promise<boolean> {
  return invoke<boolean>("llm_has_stored_api_key", { req: apiKeySlot(apiKeyId) });
}

export async function llmDeleteApiKey(apiKeyId?: string | null): Promise<void> {
  return invoke<void>("llm_delete_api_key", { req: apiKeySlot(apiKeyId) });
}

export async function llmMigrateLegacyApiKey(legacyApiKeyId: string): Promise<boolean> {
  return invoke<boolean>("llm_migrate_legacy_api_key", { req: { legacyApiKeyId } });
}

export async function llmProbeConnection(runtime: PostprocessRuntimeBridge): Promise<LlmProbeConnectionResponse> {
  return invoke<LlmProbeConnectionResponse>("llm_probe_connection", { req: { runtime } });
}

// The backend reads the tags URL under its snake_case key.
export async function ollamaDetectStatus(options: OllamaDetectOptions = {}): Promise<OllamaDetectResponse> {
  const req: { tags_url?: string; model?: string } = {};
  if (options.tagsUrl !== undefined) req.tags_url = options.tagsUrl;
  if (options.model !== undefined) req.model = options.model.trim();
  return invoke<OllamaDetectResponse>("ollama_detect_status", { req });
}
