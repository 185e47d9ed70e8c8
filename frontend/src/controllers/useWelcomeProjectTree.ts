// Which project of the library is expanded, and the cached file lists of the projects opened so far.
import { useCallback, useEffect, useRef, useState } from "react";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { listFiles } from "../ipc/fileApi";
import type { FileSummary } from "../ipc/projectTypes";
import type { ProjectControllerApi } from "./useProjectController";
import { registerProjectFilesCacheInvalidator } from "../services/library/projectFilesCacheBridge";

export type WelcomeProjectTreeWorkspace = Pick<ProjectControllerApi, "current" | "setError" | "openWorkspaceFile">;

type ByProject<T> = Record<string, T>;

const without = <T,>(map: ByProject<T>, ids: readonly string[]): ByProject<T> => {
  const next = { ...map };
  for (const id of ids) delete next[id];
  return next;
};

export function useWelcomeProjectTree(c: WelcomeProjectTreeWorkspace) {
  const [expandedProjectId, setExpandedProjectId] = useState<string | null>(null);
  const [filesByProject, setFilesByProject] = useState<ByProject<FileSummary[]>>({});
  const [loadingByProject, setLoadingByProject] = useState<ByProject<boolean>>({});
  const live = useRef({ c, filesByProject, loadingByProject });
  live.current = { c, filesByProject, loadingByProject };
  // Per project: the number of the newest list request, so older answers are dropped.
  const requestSeq = useRef<ByProject<number>>({});

  const loadFiles = useCallback(async (projectId: string) => {
    const n = (requestSeq.current[projectId] ?? 0) + 1;
    requestSeq.current[projectId] = n;
    setLoadingByProject((m) => ({ ...m, [projectId]: true }));
    let files: FileSummary[] = [];
    try {
      files = await listFiles(projectId);
    } catch (error) {
      if (requestSeq.current[projectId] === n) live.current.c.setError(shellCommandErrorMessage(error));
    }
    if (requestSeq.current[projectId] !== n) return;
    setFilesByProject((m) => ({ ...m, [projectId]: files }));
    setLoadingByProject((m) => without(m, [projectId]));
  }, []);

  const toggleProjectExpanded = useCallback(
    (projectId: string, expandedNow: boolean) => {
      if (expandedNow) {
        setExpandedProjectId(null);
        return;
      }
      setExpandedProjectId(projectId);
      const { filesByProject: cached, loadingByProject: loading } = live.current;
      if (!cached[projectId] && !loading[projectId]) void loadFiles(projectId);
    },
    [loadFiles],
  );

  // The open project becomes the expanded one, with its detail's file list.
  const openId = c.current?.id ?? null;
  const openUpdatedAt = c.current?.updated_at_ms ?? null;
  useEffect(() => {
    const project = live.current.c.current;
    if (!project) return;
    setExpandedProjectId(project.id);
    requestSeq.current[project.id] = (requestSeq.current[project.id] ?? 0) + 1;
    setFilesByProject((m) => ({ ...m, [project.id]: project.files }));
    setLoadingByProject((m) => without(m, [project.id]));
  }, [openId, openUpdatedAt]);

  const invalidateProjectFilesCaches = useCallback(
    (projectIds: readonly string[]) => {
      setFilesByProject((m) => without(m, projectIds));
      for (const id of new Set(projectIds)) void loadFiles(id);
    },
    [loadFiles],
  );
  useEffect(() => registerProjectFilesCacheInvalidator(invalidateProjectFilesCaches), [invalidateProjectFilesCaches]);

  const handleOpenProjectFile = useCallback((projectId: string, fileId: string) => live.current.c.openWorkspaceFile(projectId, fileId), []);

  return {
    expandedProjectId,
    filesByProject,
    loadingByProject,
    handleOpenProjectFile,
    toggleProjectExpanded,
    invalidateProjectFilesCaches,
  };
}
