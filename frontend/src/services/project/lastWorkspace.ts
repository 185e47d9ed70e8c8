// The last file opened in the editor, and the recently changed files to resume from.
import { listFiles } from "../../ipc/fileApi";
import type { FileSummary, ProjectSummary } from "../../ipc/projectTypes";
import { readStorageJson, writeStorage } from "../../utils/safeStorage";

export const LAST_WORKSPACE_STORAGE_KEY = "kerno:last-workspace:v1";
export const RECENT_PROJECT_SCAN_LIMIT = 20;
const RECENT_FILES_DEFAULT_LIMIT = 8;

export type WorkspaceFileTarget = { projectId: string; fileId: string };

export type RecentWorkspaceFile = {
  projectId: string;
  fileId: string;
  name: string;
  fileType: FileSummary["file_type"];
  updatedAtMs: number;
  summary: FileSummary;
};

const nonEmptyText = (v: unknown): v is string => typeof v === "string" && v !== "";

export function readLastWorkspace(): WorkspaceFileTarget | null {
  const parsed = readStorageJson(LAST_WORKSPACE_STORAGE_KEY);
  if (typeof parsed !== "object" || parsed === null) return null;
  const { projectId, fileId } = parsed as Record<string, unknown>;
  return nonEmptyText(projectId) && nonEmptyText(fileId) ? { projectId, fileId } : null;
}

export function writeLastWorkspace(target: WorkspaceFileTarget): void {
  writeStorage(LAST_WORKSPACE_STORAGE_KEY, JSON.stringify({ projectId: target.projectId, fileId: target.fileId }));
}

export function recentProjectIdsForScan(projects: readonly ProjectSummary[]): string[] {
  return [...projects]
    .sort((a, b) => b.updated_at_ms - a.updated_at_ms)
    .slice(0, RECENT_PROJECT_SCAN_LIMIT)
    .map((p) => p.id);
}

export function hasScannableWorkspaceFiles(projects: readonly ProjectSummary[]): boolean {
  const scanned = new Set(recentProjectIdsForScan(projects));
  return projects.some((p) => scanned.has(p.id) && p.file_count > 0);
}

export async function listRecentWorkspaceFiles(
  projectIds: readonly string[],
  limit = RECENT_FILES_DEFAULT_LIMIT,
): Promise<RecentWorkspaceFile[]> {
  const lists = await Promise.all(projectIds.map(async (projectId) => ({ projectId, files: await listFiles(projectId) })));
  return lists
    .flatMap(({ projectId, files }) =>
      files.map((summary) => ({
        projectId,
        fileId: summary.id,
        name: summary.name,
        fileType: summary.file_type,
        updatedAtMs: summary.updated_at_ms,
        summary,
      })),
    )
    .sort((a, b) => b.updatedAtMs - a.updatedAtMs)
    .slice(0, limit);
}

export async function resolveEditorResumeTarget(projects: readonly ProjectSummary[]): Promise<WorkspaceFileTarget | null> {
  if (projects.length === 0) return null;
  const stored = readLastWorkspace();
  if (stored && projects.some((p) => p.id === stored.projectId)) {
    const files = await listFiles(stored.projectId);
    if (files.some((f) => f.id === stored.fileId)) return stored;
  }
  const [latest] = await listRecentWorkspaceFiles(recentProjectIdsForScan(projects), 1);
  return latest ? { projectId: latest.projectId, fileId: latest.fileId } : null;
}
