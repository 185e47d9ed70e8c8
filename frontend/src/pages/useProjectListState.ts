import { useCallback, useEffect, useState } from "react";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { projectList } from "../ipc/projectCrudApi";
import type { ProjectSummary } from "../ipc/projectTypes";

export type ProjectListState = { projects: ProjectSummary[]; refreshProjects: () => Promise<void> };

// Outside the desktop shell the bridge object is missing; that empties the list without a message.
const NO_SHELL_MARKER = "reading 'invoke'";

export function useProjectListState(setError: (text: string) => void): ProjectListState {
  const [projects, setProjects] = useState<ProjectSummary[]>([]);
  const refreshProjects = useCallback(async () => {
    setError("");
    try {
      setProjects(await projectList());
    } catch (error) {
      const message = shellCommandErrorMessage(error);
      if (message.includes(NO_SHELL_MARKER)) setProjects([]);
      else setError(message);
    }
  }, [setError]);
  useEffect(() => {
    void refreshProjects();
  }, [refreshProjects]);
  return { projects, refreshProjects };
}
