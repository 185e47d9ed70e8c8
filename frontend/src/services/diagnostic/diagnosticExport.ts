// Exporting the diagnostics zip from any control: the command asks for the destination itself;
// the outcome becomes one notice. Callers that keep an error line read the outcome too.
import { exportDiagnosticBundle } from "../../ipc/diagnosticApi";

export const DIAGNOSTIC_EXPORTED_PREFIX = "已导出诊断包（语段正文等已脱敏）：";
export const DIAGNOSTIC_EXPORT_CANCELLED = "已取消导出诊断包";

export type DiagnosticExportOutcome =
  | { kind: "saved"; path: string }
  | { kind: "cancelled" }
  | { kind: "failed"; error: unknown };

export async function runDiagnosticExport(exportBundle: () => Promise<string | null> = exportDiagnosticBundle): Promise<DiagnosticExportOutcome> {
  try {
    const path = await exportBundle();
    return path === null ? { kind: "cancelled" } : { kind: "saved", path };
  } catch (error) {
    return { kind: "failed", error };
  }
}

export type DiagnosticExportNotice =
  | { variant: "success" | "info"; message: string }
  | { variant: "error"; error: unknown };

export function diagnosticExportNotice(outcome: DiagnosticExportOutcome): DiagnosticExportNotice {
  if (outcome.kind === "saved") return { variant: "success", message: `${DIAGNOSTIC_EXPORTED_PREFIX}${outcome.path}` };
  if (outcome.kind === "cancelled") return { variant: "info", message: DIAGNOSTIC_EXPORT_CANCELLED };
  return { variant: "error", error: outcome.error };
}
