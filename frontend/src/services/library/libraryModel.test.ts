import { afterEach, describe, expect, test, vi } from "vitest";
import type { FileSummary, ProjectDetail } from "../../ipc/projectTypes";
import { fileSummaryFixture } from "../../test/fixtures";
import {
  clampProjectLibraryPage,
  projectLibraryFilePageSizeForHeight,
  projectLibraryPageCount,
  projectLibraryPageForId,
  projectLibraryPageItems,
  projectLibraryPageSizeForHeight,
  welcomeRecentPageSizeForHeight,
} from "./projectLibraryPagination";
import {
  formatHubFileAudioMetaLine,
  formatHubFileStageLegend,
  formatLedgerStageLabel,
  formatProjectHubMetadataLine,
  hubFileStageCounts,
} from "./projectFileDisplay";
import { buildFileContextMenuItems, buildProjectContextMenuItems, parseFilePlacementMenuKey } from "./projectWorkspaceContextMenuModel";
import { invalidateProjectFilesCaches, refreshRecentWorkspaceFiles, registerProjectFilesCacheInvalidator, registerRecentWorkspaceFilesRefresh } from "./projectFilesCacheBridge";
import { patchProjectFileSummary } from "./patchProjectFileSummary";

const file = (over: Partial<FileSummary> = {}) =>
  fileSummaryFixture({ id: "f1", updated_at_ms: new Date(2026, 2, 5, 9, 7).getTime(), duration_sec: 725, ...over });


describe("ledger page sizes", () => {
  test.each([
    // height, projects (and recent files), files of an expanded project
    [400, 6, 4],
    [1000, 12, 12],
    [0, 8, 8],
    [-5, 8, 8],
    [Number.NaN, 8, 8],
    [Number.POSITIVE_INFINITY, 8, 8],
    [60, 6, 1],
    [500, 8, 6],
    [491, 7, 6],
    [492, 8, 6],
  ])("a list area of %d px holds %d projects and %d files", (height, projects, files) => {
    expect(projectLibraryPageSizeForHeight(height)).toBe(projects);
    expect(welcomeRecentPageSizeForHeight(height)).toBe(projects);
    expect(projectLibraryFilePageSizeForHeight(height)).toBe(files);
  });

  test("page counts, clamping and the page of an item", () => {
    expect(projectLibraryPageCount(0, 6)).toBe(1);
    expect(projectLibraryPageCount(13, 6)).toBe(3);
    expect(projectLibraryPageCount(3, 0)).toBe(3);
    expect([clampProjectLibraryPage(5, 3), clampProjectLibraryPage(-1, 3), clampProjectLibraryPage(1.7, 3), clampProjectLibraryPage(Number.NaN, 3)]).toEqual([2, 0, 1, 0]);
    const items = Array.from({ length: 13 }, (_, i) => ({ id: `p${i}` }));
    expect(projectLibraryPageItems(items, 2, 6).map((p) => p.id)).toEqual(["p12"]);
    expect(projectLibraryPageItems(items, 9, 6).map((p) => p.id)).toEqual(["p12"]);
    expect(projectLibraryPageForId(items, "p6", 6)).toBe(1);
    expect(projectLibraryPageForId(items, "nope", 6)).toBe(0);
  });
});

describe("file row texts", () => {
  test.each([
    ["text file: no duration", file({ file_type: "text", duration_sec: null }), "文本 · 3月5日 09:07"],
    ["duration under an hour", file(), "音频 · 12:05 · 3月5日 09:07"],
    ["duration from an hour, rounded", file({ duration_sec: 3929.6 }), "音频 · 1:05:30 · 3月5日 09:07"],
    ["seconds only", file({ duration_sec: 45 }), "音频 · 0:45 · 3月5日 09:07"],
    ["unknown duration", file({ file_type: "audio_only", duration_sec: 0 }), "音频 · 时长未知 · 3月5日 09:07"],
    ["size below 10 MB", file({ import_source_size: 3.25 * 1024 * 1024 }), "音频 · 12:05 · 3.3 MB · 3月5日 09:07"],
    ["size from 10 MB", file({ import_source_size: 12.6 * 1024 * 1024 }), "音频 · 12:05 · 13 MB · 3月5日 09:07"],
    ["size in KB", file({ import_source_size: 2600 }), "音频 · 12:05 · 3 KB · 3月5日 09:07"],
    ["size in bytes", file({ import_source_size: 900 }), "音频 · 12:05 · 900 B · 3月5日 09:07"],
    ["missing media", file({ media_missing: true }), "音频 · 12:05 · 缺媒体 · 3月5日 09:07"],
  ])("%s", (_case, f, line) => {
    expect(formatHubFileAudioMetaLine(f)).toBe(line);
  });

  test("the project name goes before the time", () => {
    expect(formatHubFileAudioMetaLine(file(), "口述史")).toBe("音频 · 12:05 · 口述史 · 3月5日 09:07");
  });

  test.each([
    [{ segment_count: 10, first_proof_count: 3, finalized_count: 2 }, { total: 10, firstProof: 3, finalized: 2, draft: 5 }, "定稿 2"],
    [{ segment_count: 4, first_proof_count: 9, finalized_count: 3 }, { total: 4, firstProof: 4, finalized: 0, draft: 0 }, "一校 4"],
    [{ segment_count: 5.9, first_proof_count: 2.5, finalized_count: 8 }, { total: 5, firstProof: 2, finalized: 3, draft: 0 }, "定稿 3"],
    [{ segment_count: -3, first_proof_count: 1, finalized_count: 1 }, { total: 0, firstProof: 0, finalized: 0, draft: 0 }, "草稿 0"],
    [{ segment_count: 7, first_proof_count: Number.NaN, finalized_count: 0 }, { total: 7, firstProof: 0, finalized: 0, draft: 7 }, "草稿 7"],
  ])("stage counts of %j always add up", (counts, expected, label) => {
    const stages = hubFileStageCounts(counts);
    expect(stages).toEqual(expected);
    expect(formatLedgerStageLabel(stages)).toBe(label);
  });

  test("the legend and the hub metadata line", () => {
    expect(formatHubFileStageLegend(hubFileStageCounts({ segment_count: 0, first_proof_count: 0, finalized_count: 0 }))).toBe("未转录");
    expect(formatHubFileStageLegend(hubFileStageCounts({ segment_count: 6, first_proof_count: 1, finalized_count: 2 }))).toBe("草稿 3 · 一校 1 · 定稿 2");
    expect(formatProjectHubMetadataLine({ recorded_at: "2024-03-05", subject: " ", narrator: "张三" })).toBe("2024-03-05 · 张三");
    expect(formatProjectHubMetadataLine({})).toBeNull();
  });
});

describe("library context menus", () => {
  const projects = [
    { id: "a", name: "  甲   项目 " },
    { id: "b", name: "乙" },
  ];

  test("the file menu moves only to other projects and copies anywhere, the own one marked", () => {
    const items = buildFileContextMenuItems({ busy: false, projects, ownProjectId: "a" });
    expect(items.map((i) => i.label)).toEqual(["打开", "打开所在位置", "移动到…", "复制到…", "重命名", "删除"]);
    const [move, copy] = [items[2], items[3]];
    expect(move.children?.map((i) => [i.key, i.label])).toEqual([["move:b", "乙"]]);
    expect(copy.children?.map((i) => [i.key, i.label])).toEqual([
      ["copy:a", "甲 项目（当前）"],
      ["copy:b", "乙"],
    ]);
  });

  test("moving is disabled without another project, and everything while busy", () => {
    expect(buildFileContextMenuItems({ busy: false, projects: [projects[0]], ownProjectId: "a" })[2].disabled).toBe(true);
    expect(buildFileContextMenuItems({ busy: true, projects, ownProjectId: "a" }).every((i) => i.disabled)).toBe(true);
    expect(buildProjectContextMenuItems({ expanded: false, busy: true, batchDisabled: false }).every((i) => i.disabled)).toBe(true);
  });

  test("the project menu follows the expansion and the batch state", () => {
    const items = buildProjectContextMenuItems({ expanded: true, busy: false, batchDisabled: true });
    expect(items.map((i) => i.label)).toEqual(["收起文件列表", "打开所在位置", "项目信息", "导入音频", "导入转录文本", "批量转写", "导出内容包（zip）…", "重命名", "删除项目"]);
    expect(items.filter((i) => i.disabled).map((i) => i.key)).toEqual(["batchTranscribe"]);
    expect(buildProjectContextMenuItems({ expanded: false, busy: false, batchDisabled: false })[0].label).toBe("展开文件列表");
  });

  test.each([
    ["move:b", { kind: "move", projectId: "b", projectName: "乙" }],
    ["copy:a", { kind: "copy", projectId: "a", projectName: "甲 项目" }],
    ["move:", null],
    ["copy:gone", null],
    ["rename", null],
  ])("the key %j chooses %j", (key, expected) => {
    expect(parseFilePlacementMenuKey(key, projects)).toEqual(expected);
  });
});

describe("the file-list cache bridge", () => {
  const cleanups: (() => void)[] = [];
  afterEach(() => cleanups.splice(0).forEach((f) => f()));

  test("does nothing while nothing is registered", () => {
    expect(() => invalidateProjectFilesCaches(["a"])).not.toThrow();
    expect(() => refreshRecentWorkspaceFiles()).not.toThrow();
  });

  test("invalidates, then refreshes the recent files, even when the invalidator throws", () => {
    const order: string[] = [];
    cleanups.push(registerProjectFilesCacheInvalidator((ids) => {
      order.push(`invalidate ${ids.join(",")}`);
      throw new Error("unmounted");
    }));
    cleanups.push(registerRecentWorkspaceFilesRefresh(() => order.push("recent")));
    invalidateProjectFilesCaches(["a", "b"]);
    refreshRecentWorkspaceFiles();
    expect(order).toEqual(["invalidate a,b", "recent", "recent"]);
  });

  test("an old registration's unregister leaves the newer one in place", () => {
    const first = vi.fn();
    const second = vi.fn();
    const dropFirst = registerRecentWorkspaceFilesRefresh(first);
    cleanups.push(registerRecentWorkspaceFilesRefresh(second));
    dropFirst();
    refreshRecentWorkspaceFiles();
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledOnce();
  });
});

describe("patching the open project's file rows", () => {
  const project: ProjectDetail = { id: "p", name: "p", files: [file(), file({ id: "f2" })], created_at_ms: 0, updated_at_ms: 0 };

  test("changes one row, or returns the same object when nothing changes", () => {
    const patched = patchProjectFileSummary(project, "f2", { duration_sec: 9, media_missing: true })!;
    expect(patched.files[1]).toMatchObject({ id: "f2", duration_sec: 9, media_missing: true });
    expect(patched.files[0]).toBe(project.files[0]);
    expect(patchProjectFileSummary(project, "f1", { duration_sec: 725 })).toBe(project);
    expect(patchProjectFileSummary(project, "missing", { duration_sec: 1 })).toBe(project);
    expect(patchProjectFileSummary(null, "f1", { duration_sec: 1 })).toBeUndefined();
  });
});
