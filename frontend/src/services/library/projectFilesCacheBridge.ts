// Lets any controller refresh the welcome page's cached file lists, recent files and project list
// (with its file counts) after an import, a save or any other change to the library.

type Invalidator = (projectIds: readonly string[]) => void;
type Refresh = () => void;

let invalidator: Invalidator | null = null;
let recentRefresh: Refresh | null = null;
let projectListRefresh: Refresh | null = null;

// Each returns its own unregister, which leaves a later registration in place.
export function registerProjectFilesCacheInvalidator(next: Invalidator): () => void {
  invalidator = next;
  return () => {
    if (invalidator === next) invalidator = null;
  };
}

export function registerRecentWorkspaceFilesRefresh(next: Refresh): () => void {
  recentRefresh = next;
  return () => {
    if (recentRefresh === next) recentRefresh = null;
  };
}

export function registerProjectListRefresh(next: Refresh): () => void {
  projectListRefresh = next;
  return () => {
    if (projectListRefresh === next) projectListRefresh = null;
  };
}

export function refreshRecentWorkspaceFiles(): void {
  try {
    recentRefresh?.();
  } catch {
    // the welcome page may be gone
  }
}

export function invalidateProjectFilesCaches(projectIds: readonly string[]): void {
  try {
    invalidator?.(projectIds);
    projectListRefresh?.();
  } catch {
    // the welcome page may be gone
  }
  refreshRecentWorkspaceFiles();
}
