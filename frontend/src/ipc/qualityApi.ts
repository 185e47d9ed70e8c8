import { invoke } from "./core";
import { orNull } from "./wire";

export type QualityEvalReportItem = {
  id: string;
  category?: string;
  cerChars?: number | null;
  termHitRate?: number | null;
  lowConfidenceRatio?: number | null;
  engine?: string;
  error?: string;
  skipped?: string;
};

export type QualityEvalReport = {
  schemaVersion: string;
  manifest: string;
  asrBase: string;
  hotwordsMode?: string;
  hotwordsAb?: boolean;
  filterId?: string | null;
  finishedAtMs?: number;
  exitCode?: number;
  items: QualityEvalReportItem[];
};

export type QualityEvalRunResult = { report: QualityEvalReport; hadErrors: boolean; reportPath: string };
export type QualityRunEvalOptions = { filterId?: string | null; hotwordsMode?: "manifest" | "on" | "off" };

export async function qualityGetLastReport(): Promise<QualityEvalReport | null> {
  return invoke<QualityEvalReport | null>("quality_get_last_report");
}

export async function qualityGetBaselineReport(): Promise<QualityEvalReport | null> {
  return invoke<QualityEvalReport | null>("quality_get_baseline_report");
}

export async function qualityRunEval(options?: QualityRunEvalOptions): Promise<QualityEvalRunResult> {
  const args = options ? { filterId: orNull(options.filterId), hotwordsMode: options.hotwordsMode ?? "manifest" } : null;
  return invoke<QualityEvalRunResult>("quality_run_eval", { args });
}

export async function qualityImportReportFile(): Promise<QualityEvalReport | null> {
  return invoke<QualityEvalReport | null>("quality_import_report_file");
}

export async function qualitySetBaselineFromLast(): Promise<void> {
  return invoke<void>("quality_set_baseline_from_last");
}

export async function qualityLastReportPath(): Promise<string> {
  return invoke<string>("quality_last_report_path_cmd");
}

export async function qualityExportCorrectionMemoryJsonl(redactText: boolean): Promise<string | null> {
  return invoke<string | null>("quality_export_correction_memory_jsonl", { redactText });
}
