// Small project-lifecycle actions: refreshing the open project, the picked audio path for a new
// project, and opening the application data folder.
import { useCallback, useRef } from "react";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { pickAudioPath } from "../ipc/fileApi";
import { openAppDataFolder as openAppDataFolderCmd } from "../ipc/projectAsrMaintenanceApi";
import type { RunWhenIdle } from "./useProjectBusyState";

export type ProjectLifecycleFileActionsDeps = {
  busy: boolean;
  runWhenIdle: RunWhenIdle;
  currentProjectId: string | null;
  setError: (text: string) => void;
  setPickedPath: (path: string | null) => void;
  refreshBase: () => Promise<void>;
};

export type ProjectLifecycleFileActions = {
  refreshCurrentProject: () => Promise<void>;
  pickAudio: () => Promise<void>;
  clearPickedAudio: () => void;
  openAppDataFolder: () => Promise<void>;
};

export function useProjectLifecycleFileActions(deps: ProjectLifecycleFileActionsDeps): ProjectLifecycleFileActions {
  const latest = useRef(deps);
  latest.current = deps;

  // Once the workspace is idle; the error line is cleared first and shows a failure.
  const guarded = useCallback(
    async (kind: string, action: (d: ProjectLifecycleFileActionsDeps) => Promise<void>) => {
      await latest.current.runWhenIdle(kind, async () => {
        const d = latest.current;
        d.setError("");
        try {
          await action(d);
        } catch (error) {
          d.setError(shellCommandErrorMessage(error));
        }
      });
    },
    [],
  );

  return {
    refreshCurrentProject: useCallback(async () => {
      const d = latest.current;
      if (d.busy || !d.currentProjectId) return;
      await d.refreshBase();
    }, []),
    pickAudio: useCallback(() => guarded("pick-audio", async (d) => d.setPickedPath(await pickAudioPath())), [guarded]),
    clearPickedAudio: useCallback(() => latest.current.setPickedPath(null), []),
    openAppDataFolder: useCallback(() => guarded("open-data-folder", () => openAppDataFolderCmd()), [guarded]),
  };
}
