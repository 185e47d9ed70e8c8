// Project actions of the library first make their project the open one, then run.
import { useCallback, useEffect, useRef, useState } from "react";
import type { ProjectControllerApi } from "./useProjectController";

type Pending = { projectId: string; action: () => void; loadSeen: boolean };

export function useEnsureLibraryProjectActive(c: Pick<ProjectControllerApi, "busy" | "current" | "loadProject" | "runWhenIdle">) {
  const [pending, setPending] = useState<Pending | null>(null);
  const live = useRef(c);
  live.current = c;

  // Runs once the load has put the project in place; a failed load drops the action (its message is shown).
  useEffect(() => {
    if (!pending) return;
    if (c.busy) {
      if (!pending.loadSeen) setPending({ ...pending, loadSeen: true });
      return;
    }
    if (c.current?.id === pending.projectId) {
      setPending(null);
      pending.action();
    } else if (pending.loadSeen) setPending(null);
  }, [pending, c.busy, c.current]);

  // While the workspace is busy the request waits for it (a newer one replaces it).
  return useCallback((projectId: string, action: () => void) => {
    void live.current.runWhenIdle("library-project-action", () => {
      const { current, loadProject } = live.current;
      if (current?.id === projectId) {
        action();
        return;
      }
      setPending({ projectId, action, loadSeen: false });
      loadProject(projectId);
    });
  }, []);
}
