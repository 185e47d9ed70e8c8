// The export polish's batch progress as the backend's "export-polish-progress" events carry it.

export type ExportPolishProgress = { batch: number; total: number };

export const EXPORT_POLISH_PROGRESS_EVENT = "export-polish-progress";

export function parseExportPolishProgress(payload: unknown): ExportPolishProgress | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { batch, total } = payload as Record<string, unknown>;
  if (typeof batch !== "number" || typeof total !== "number" || !(batch >= 1) || !(total >= 1)) return null;
  return { batch, total };
}

export const exportPolishBatchLabel = (p: ExportPolishProgress | null): string | undefined => (p && p.total > 1 ? `批次 ${p.batch} / ${p.total}` : undefined);
