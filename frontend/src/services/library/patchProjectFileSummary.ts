// In-memory updates of the open project's file rows.
import type { FileSummary, ProjectDetail } from "../../ipc/projectTypes";

export type ProjectFileSummaryPatch = Partial<Pick<FileSummary, "duration_sec" | "segment_count" | "finalized_count" | "media_missing">>;

export function patchProjectFileSummary<P extends ProjectDetail>(project: P | null, fileId: string, patch: ProjectFileSummaryPatch): P | undefined {
  if (!project) return undefined;
  let changed = false;
  const files = project.files.map((file) => {
    if (file.id !== fileId) return file;
    const entries = Object.entries(patch) as [keyof ProjectFileSummaryPatch, unknown][];
    if (entries.every(([key, value]) => value === undefined || file[key] === value)) return file;
    changed = true;
    const next = { ...file };
    for (const [key, value] of entries) if (value !== undefined) (next as Record<string, unknown>)[key] = value;
    return next;
  });
  return changed ? { ...project, files } : project;
}

export function patchProjectFilesList<P extends ProjectDetail>(project: P | null, files: FileSummary[]): P | undefined {
  return project ? { ...project, files } : undefined;
}
