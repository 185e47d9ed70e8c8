// What a feed item's link does: navigation kinds work from the stored item alone; the rest run the
// callback remembered for this session.
import { runActivityFeedAction, type ActivityFeedItem } from "./activityFeed";

export type ActivityNavigation = {
  currentProjectId: string | null;
  loadProject: (projectId: string) => void | Promise<void>;
  openFile: (fileId: string) => void | Promise<void>;
  openWorkspaceFile?: (projectId: string, fileId: string) => void;
};

let deliveryModeAction: (() => void) | null = null;

// The delivery mode registers how to enter it while it is mounted.
export function registerActivityDeliveryModeAction(action: () => void): () => void {
  deliveryModeAction = action;
  return () => {
    if (deliveryModeAction === action) deliveryModeAction = null;
  };
}

export async function runActivityFeedItemAction(item: ActivityFeedItem, nav: ActivityNavigation): Promise<void> {
  const { projectId, fileId } = item;
  if (item.actionKind === "open-file" && projectId && fileId) {
    if (nav.openWorkspaceFile) {
      nav.openWorkspaceFile(projectId, fileId);
      return;
    }
    if (nav.currentProjectId !== projectId) await nav.loadProject(projectId);
    await nav.openFile(fileId);
    return;
  }
  if (item.actionKind === "open-project-hub" && projectId) {
    await nav.loadProject(projectId);
    return;
  }
  if (item.actionKind === "delivery-mode") {
    deliveryModeAction?.();
    return;
  }
  runActivityFeedAction(item.id);
}
