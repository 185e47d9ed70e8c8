import { useSyncExternalStore } from "react";
import {
  getActivityFeedSnapshot,
  getActivityFeedUnreadCount,
  subscribeActivityFeed,
  type ActivityFeedItem,
} from "../services/ui/activityFeed";

export function useActivityFeedSnapshot(): { items: readonly ActivityFeedItem[]; unreadCount: number } {
  const items = useSyncExternalStore(subscribeActivityFeed, getActivityFeedSnapshot, getActivityFeedSnapshot);
  return { items, unreadCount: getActivityFeedUnreadCount(items) };
}
