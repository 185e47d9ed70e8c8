// Order and texts of the project rows in the library.
import type { ProjectSummary } from "../../ipc/projectTypes";

// Projects and file rows alike, the latest change first.
export function sortNewestFirst<T extends Pick<ProjectSummary, "updated_at_ms">>(rows: readonly T[]): T[] {
  return [...rows].sort((a, b) => b.updated_at_ms - a.updated_at_ms);
}

export function formatRecentProjectDate(ms: number, now: Date = new Date()): string {
  const date = new Date(ms);
  const monthDay = `${date.getMonth() + 1}月${date.getDate()}日更新`;
  return date.getFullYear() === now.getFullYear() ? monthDay : `${date.getFullYear()}年${monthDay}`;
}

export function formatRecentProjectName(name: string): string {
  return name.replace(/\s+/g, " ").trim();
}

export function projectFileCountLabel(count: number): string {
  return count <= 0 ? "暂无文件" : `${count} 个文件`;
}
