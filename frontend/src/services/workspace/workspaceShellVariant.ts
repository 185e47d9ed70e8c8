import type { WorkspaceFileTarget } from "../project/lastWorkspace";

export type WorkspaceShellVariant = "welcome" | "hub" | "editor";

export function resolveWorkspaceShellVariant(
  projectOpen: boolean,
  openFileId: string | null,
  openingTarget: WorkspaceFileTarget | null,
): WorkspaceShellVariant {
  if (openingTarget && !openFileId) return "editor";
  if (!projectOpen) return "welcome";
  return openFileId ? "editor" : "hub";
}
