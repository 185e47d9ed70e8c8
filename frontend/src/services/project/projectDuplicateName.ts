// Project names: duplicates, a free suggestion, and merging a reloaded detail into the open project.
import type { ProjectDetail } from "../../ipc/projectTypes";

export const FALLBACK_PROJECT_NAME = "未命名项目";

type Named = { id: string; name: string };

const key = (name: string) => name.trim().toLowerCase();

export function effectiveProjectName(name: string | null | undefined): string {
  return name?.trim() || FALLBACK_PROJECT_NAME;
}

export function findDuplicateProjectNames<T extends Named>(projects: readonly T[], name: string, excludeId?: string | null): T[] {
  const wanted = key(name);
  if (wanted === "") return [];
  return projects.filter((p) => p.id !== excludeId && key(p.name) === wanted);
}

export function suggestUniqueProjectName(projects: readonly Named[], base: string): string {
  const trimmed = effectiveProjectName(base);
  const taken = new Set(projects.map((p) => key(p.name)));
  if (!taken.has(key(trimmed))) return trimmed;
  for (let n = 2; ; n++) {
    const candidate = `${trimmed} (${n})`;
    if (!taken.has(key(candidate))) return candidate;
  }
}

export function mergeProjectDetailMetadata<T extends ProjectDetail>(current: T, loaded: ProjectDetail): T {
  const merged = { ...current, ...loaded, files: loaded.files } as T & { segments?: unknown; audio_storage_path?: unknown };
  const base = current as T & { segments?: unknown; audio_storage_path?: unknown };
  if ("segments" in base) merged.segments = base.segments;
  if ("audio_storage_path" in base) merged.audio_storage_path = base.audio_storage_path;
  return merged;
}
