// What a feed item's link does: navigation kinds work from the stored item alone, the delivery mode
// runs the workspace's registered opener, and the rest run the callback remembered for this session.
import { runDeliveryModeTranscribeAction } from "../exchange/deliveryFinalChecklist";
import { runActivityFeedAction, type ActivityFeedItem } from "./activityFeed";

export type ActivityNavigation = {
  currentProjectId: string | null;
  loadProject: (projectId: string) => void | Promise<void>;
  openFile: (fileId: string) => void | Promise<void>;
  openWorkspaceFile?: (projectId: string, fileId: string) => void;
};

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
    runDeliveryModeTranscribeAction();
    return;
  }
  runActivityFeedAction(item.id);
}
