// The right-click menus of the project library: one for a project row, one for a file row.
import type { ProjectSummary } from "../../ipc/projectTypes";
import type { ContextMenuItem } from "../../components/contextMenu/SegmentContextMenu";
import { formatRecentProjectName } from "./projectRowPresentation";

export type ProjectMenuKey =
  | "toggleExpand"
  | "revealLocation"
  | "projectInfo"
  | "importAudio"
  | "importText"
  | "batchTranscribe"
  | "exportBundle"
  | "rename"
  | "delete";

export function buildProjectContextMenuItems(opts: { expanded: boolean; busy: boolean; batchDisabled: boolean }): ContextMenuItem[] {
  const entry = (key: ProjectMenuKey, label: string, disabled = opts.busy): ContextMenuItem => ({ key, label, disabled });
  return [
    entry("toggleExpand", opts.expanded ? "收起文件列表" : "展开文件列表"),
    entry("revealLocation", "打开所在位置"),
    entry("projectInfo", "项目信息"),
    entry("importAudio", "导入音频"),
    entry("importText", "导入转录文本"),
    entry("batchTranscribe", "批量转写", opts.busy || opts.batchDisabled),
    entry("exportBundle", "导出内容包（zip）…"),
    entry("rename", "重命名"),
    entry("delete", "删除项目"),
  ];
}

const MOVE_PREFIX = "move:";
const COPY_PREFIX = "copy:";

export function buildFileContextMenuItems(opts: {
  busy: boolean;
  projects: readonly Pick<ProjectSummary, "id" | "name">[];
  ownProjectId: string;
}): ContextMenuItem[] {
  const others = opts.projects.filter((p) => p.id !== opts.ownProjectId);
  return [
    { key: "open", label: "打开", disabled: opts.busy },
    { key: "revealLocation", label: "打开所在位置", disabled: opts.busy },
    {
      key: "move",
      label: "移动到…",
      disabled: opts.busy || others.length === 0,
      children: others.map((p) => ({ key: `${MOVE_PREFIX}${p.id}`, label: formatRecentProjectName(p.name), disabled: opts.busy })),
    },
    {
      key: "copy",
      label: "复制到…",
      disabled: opts.busy,
      children: opts.projects.map((p) => ({
        key: `${COPY_PREFIX}${p.id}`,
        label: p.id === opts.ownProjectId ? `${formatRecentProjectName(p.name)}（当前）` : formatRecentProjectName(p.name),
        disabled: opts.busy,
      })),
    },
    { key: "rename", label: "重命名", disabled: opts.busy },
    { key: "delete", label: "删除", disabled: opts.busy },
  ];
}

export type FilePlacementChoice = { kind: "move" | "copy"; projectId: string; projectName: string };

// A move or copy key naming no listed project gives nothing.
export function parseFilePlacementMenuKey(key: string, projects: readonly Pick<ProjectSummary, "id" | "name">[]): FilePlacementChoice | null {
  const kind = key.startsWith(MOVE_PREFIX) ? "move" : key.startsWith(COPY_PREFIX) ? "copy" : null;
  if (!kind) return null;
  const projectId = key.slice((kind === "move" ? MOVE_PREFIX : COPY_PREFIX).length);
  const project = projectId === "" ? undefined : projects.find((p) => p.id === projectId);
  return project ? { kind, projectId, projectName: formatRecentProjectName(project.name) } : null;
}
