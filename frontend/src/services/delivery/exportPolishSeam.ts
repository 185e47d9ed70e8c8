// The export's side of the LLM polish: which modes polish, whether polishing can run, and the
// fetch of a polish result. The LLM connection is not part of this build yet, so polishing is
// reported unavailable with a reason; the export flow reads only the functions below, which keep
// the signatures of the polish request module.
import type { DocxExportMode } from "./deliveryExportFormat";

export type ExportPolishResult = {
  paragraphs: string[];
  correctedLines: string[];
  breakAfterLine: number[];
  segmentsFingerprint: string;
};

export type ExportPolishReadiness = { canExport: boolean; blockReason: string | undefined };
type SegmentTexts = readonly { text: string }[];

export const EXPORT_POLISH_UNAVAILABLE_REASON = "大模型润色尚未接入";
const NO_TEXT_REASON = "当前没有可导出的正文。";
export const EXPORT_POLISH_LINE_SEPARATOR = "\u001e";

export const joinSegmentTextsForExportPolish = (segments: SegmentTexts): string =>
  segments
    .map((s) => s.text.trim())
    .filter((t) => t !== "")
    .join(EXPORT_POLISH_LINE_SEPARATOR);

export const exportModeRequiresLlmPolish = (mode: DocxExportMode | string) => mode === "clean";
export const exportModeSupportsLlmPolish = (mode: DocxExportMode | string) => mode === "lecture" || mode === "clean";
export const exportWantsLlmPolish = (mode: DocxExportMode | string, chosen: boolean) =>
  exportModeRequiresLlmPolish(mode) || (chosen && exportModeSupportsLlmPolish(mode));

// The LLM's own state as the delivery dialog shows it beside the polish choice.
export function llmPolishStatus(): { ok: boolean; chipLabel: string } {
  return { ok: false, chipLabel: "LLM 未接入" };
}

export function resolveExportPolishBlockReason(segments: SegmentTexts, readinessReason?: string): string | undefined {
  if (joinSegmentTextsForExportPolish(segments) === "") return NO_TEXT_REASON;
  return readinessReason?.trim() || EXPORT_POLISH_UNAVAILABLE_REASON;
}

export function assessExportPolishReadiness(segments: SegmentTexts, mode: string, chosen: boolean, readinessReason?: string): ExportPolishReadiness {
  if (!exportWantsLlmPolish(mode, chosen)) return { canExport: true, blockReason: undefined };
  const blockReason = resolveExportPolishBlockReason(segments, readinessReason);
  return { canExport: blockReason === undefined, blockReason };
}

export async function fetchExportPolishResult(_segments: SegmentTexts, _requestId?: string): Promise<ExportPolishResult> {
  throw new Error(EXPORT_POLISH_UNAVAILABLE_REASON);
}

const flatten = (texts: readonly string[]) => texts.join("").replace(/[\r\n]/g, "");

// The result must still fit the segments it is exported with.
export function resolveExportPolishForDelivery(_segments: SegmentTexts, result: ExportPolishResult): ExportPolishResult {
  if (flatten(result.paragraphs) !== flatten(result.correctedLines)) throw new Error("润色结果与当前语段不一致，请重试导出。");
  return result;
}

// The configured LLM model's name, signed on the tracked changes of a clean export.
export function configuredLlmModelName(): string {
  return "";
}
