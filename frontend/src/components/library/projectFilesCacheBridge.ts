// Lets any controller refresh the welcome page's cached file lists and recent files while it is mounted.

type Invalidator = (projectIds: readonly string[]) => void;
type Refresh = () => void;

let invalidator: Invalidator | null = null;
let recentRefresh: Refresh | null = null;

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
  } catch {
    // the welcome page may be gone
  }
  refreshRecentWorkspaceFiles();
}
