// The new-project dialog's three ways to create: empty, from a first audio file, from a first text.
import { useCallback, useRef } from "react";
import { shellCommandErrorMessage } from "../ipc/commandError";
import {
  adaptToLegacyProjectDetail,
  createEmptyProject,
  createProjectFromAudio,
  createProjectFromText,
  pickAudioPath,
  pickTextPath,
} from "../ipc/fileApi";
import type { ProjectDetail } from "../ipc/projectTypes";
import { effectiveProjectName } from "../services/project/projectDuplicateName";
import type { WorkspaceProject } from "./useProjectEditorState";

export type CreateProjectSource = "empty" | "audio" | "text";

export type ProjectCreateDeps = {
  setNewName: (name: string) => void;
  setError: (text: string) => void;
  applyDetail: (detail: WorkspaceProject) => void;
  refreshProjects: () => Promise<void>;
  openProjectMetadataDialog: (options?: { afterCreate?: boolean }) => void;
};

export type ProjectCreateController = {
  // True when a project was created; false when a picker was cancelled or the command failed.
  createProjectFromDialog: (source: CreateProjectSource, typedName: string) => Promise<boolean>;
};

export function useProjectCreateController(deps: ProjectCreateDeps): ProjectCreateController {
  const latest = useRef(deps);
  latest.current = deps;

  const createProjectFromDialog = useCallback(async (source: CreateProjectSource, typedName: string) => {
    const d = latest.current;
    d.setNewName(typedName);
    const name = effectiveProjectName(typedName);
    try {
      let created: ProjectDetail;
      if (source === "empty") {
        created = await createEmptyProject(name);
      } else {
        const srcPath = source === "audio" ? await pickAudioPath() : await pickTextPath();
        if (!srcPath) return false;
        created = source === "audio" ? await createProjectFromAudio(name, srcPath) : await createProjectFromText(name, srcPath);
      }
      d.applyDetail(await adaptToLegacyProjectDetail(created));
      await d.refreshProjects();
      d.openProjectMetadataDialog({ afterCreate: true });
      return true;
    } catch (error) {
      d.setError(shellCommandErrorMessage(error));
      return false;
    }
  }, []);

  return { createProjectFromDialog };
}
