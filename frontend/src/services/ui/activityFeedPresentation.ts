// How a feed item reads: its kind label, its relative time and its context label.
import type { ActivityFeedItem, ActivityFeedKind } from "./activityFeed";

const KIND_LABELS: Record<ActivityFeedKind, string> = {
  generic: "",
  batch_transcribe: "批量转写",
  transcribe: "转写",
  export: "导出",
  edit_history: "编辑历史",
};

export function activityFeedKindLabel(kind: ActivityFeedKind): string {
  return KIND_LABELS[kind];
}

// Whole units, rounded down.
export function formatActivityRelativeTime(at: number, now: number = Date.now()): string {
  const seconds = Math.max(0, Math.floor((now - at) / 1000));
  if (seconds < 60) return "刚刚";
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes} 分钟前`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} 小时前`;
  return `${Math.floor(hours / 24)} 天前`;
}

// The file or project name, unless it is empty or already part of the message.
export function activityFeedContextLabel(item: Pick<ActivityFeedItem, "fileLabel" | "message">): string {
  const label = item.fileLabel?.trim() ?? "";
  return label === "" || item.message.includes(label) ? "" : label;
}
