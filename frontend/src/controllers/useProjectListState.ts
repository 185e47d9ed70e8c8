import { useCallback, useEffect, useState } from "react";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { projectList } from "../ipc/projectCrudApi";
import type { ProjectSummary } from "../ipc/projectTypes";
import { registerProjectListRefresh } from "../services/library/projectFilesCacheBridge";

// `projectsLoaded` stays false until the first list has been asked for and answered (or refused).
export type ProjectListState = { projects: ProjectSummary[]; projectsLoaded: boolean; refreshProjects: () => Promise<void> };

// Outside the desktop shell there is no bridge to ask; that empties the list without a message.
export function isMissingShellBridge(message: string): boolean {
  return message.includes("reading 'invoke'") || message.startsWith("Kerno shell bridge unavailable");
}

export function useProjectListState(setError: (text: string) => void): ProjectListState {
  const [projects, setProjects] = useState<ProjectSummary[]>([]);
  const [projectsLoaded, setProjectsLoaded] = useState(false);
  const loadProjects = useCallback(async () => {
    try {
      setProjects(await projectList());
    } catch (error) {
      const message = shellCommandErrorMessage(error);
      if (isMissingShellBridge(message)) setProjects([]);
      else setError(message);
    } finally {
      setProjectsLoaded(true);
    }
  }, [setError]);
  const refreshProjects = useCallback(async () => {
    setError("");
    await loadProjects();
  }, [setError, loadProjects]);
  useEffect(() => {
    void refreshProjects();
  }, [refreshProjects]);
  // Any change to the library reloads the list and its file counts, leaving the error line as it is.
  useEffect(() => registerProjectListRefresh(() => void loadProjects()), [loadProjects]);
  return { projects, projectsLoaded, refreshProjects };
}
