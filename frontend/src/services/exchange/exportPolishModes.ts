// The export's side of the LLM polish: which modes polish, whether polishing can run, and the
// fetch of a polish result, from the LLM's export-polish request.
import { readLlmRuntimeConfigFromStorage } from "../llm/llmRuntimeStorage";
import type { DocxExportMode } from "./deliveryExportFormat";

export {
  assessExportPolishReadiness,
  EXPORT_POLISH_LINE_SEPARATOR,
  exportWantsLlmPolish,
  fetchExportPolishResult,
  joinSegmentTextsForExportPolish,
  resolveExportPolishBlockReason,
  resolveExportPolishForDelivery,
  type ExportPolishResult,
} from "../llm/exportPolish/exportPolishRequest";

export type ExportPolishReadiness = { canExport: boolean; blockReason: string | undefined };

export const exportModeRequiresLlmPolish = (mode: DocxExportMode | string) => mode === "clean";
export const exportModeSupportsLlmPolish = (mode: DocxExportMode | string) => mode === "lecture" || mode === "clean";

// The configured LLM model's name, signed on the tracked changes of a clean export.
export function configuredLlmModelName(): string {
  return readLlmRuntimeConfigFromStorage().model;
}
