import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import {
  ACTIVITY_FEED_CHANGED_EVENT,
  ACTIVITY_FEED_STORAGE_KEY,
  clearActivityFeedHistory,
  getActivityFeedSnapshot,
  getActivityFeedUnreadCount,
  loadActivityFeedFromStorage,
  markActivityFeedRead,
  pushActivityFeedItem,
  runActivityFeedAction,
} from "./activityFeed";
import { activityFeedContextLabel, formatActivityRelativeTime } from "./activityFeedPresentation";
import { pushActivity, pushBatchTranscribeSummaryActivity, pushExportFailureActivity } from "./pushActivity";
import { runActivityFeedItemAction } from "./runActivityFeedItemAction";
import { dismissToast, getToastSnapshot, toast } from "./toast";

const messages = () => getActivityFeedSnapshot().map((item) => item.message);

beforeEach(() => {
  localStorage.clear();
  loadActivityFeedFromStorage();
});
afterEach(() => dismissToast());

describe("relative times", () => {
  const now = 1_800_000_000_000;
  test.each([
    [0, "刚刚"],
    [59, "刚刚"],
    [61, "1 分钟前"],
    [59 * 60 + 59, "59 分钟前"],
    [3600, "1 小时前"],
    [23 * 3600 + 3599, "23 小时前"],
    [25 * 3600, "1 天前"],
    [49 * 3600, "2 天前"],
  ])("%i s ago reads %s", (seconds, text) => {
    expect(formatActivityRelativeTime(now - seconds * 1000, now)).toBe(text);
  });

  test.each([
    ["访谈一", "转写完成", "访谈一"],
    ["访谈一", "访谈一 转写完成", ""],
    ["  ", "转写完成", ""],
    [undefined, "转写完成", ""],
  ])("context label %j beside %s is %j", (fileLabel, message, label) => {
    expect(activityFeedContextLabel({ fileLabel, message })).toBe(label);
  });
});

describe("the store", () => {
  test("twenty-one pushes keep the newest twenty; the oldest goes with its callback", () => {
    const callbacks = Array.from({ length: 21 }, () => vi.fn());
    const ids = callbacks.map((callback, i) => pushActivityFeedItem({ variant: "success", message: `第 ${i} 条`, action: { label: "看", callback } }));
    expect(getActivityFeedSnapshot()).toHaveLength(20);
    expect(messages()[0]).toBe("第 20 条");
    expect(messages()).not.toContain("第 0 条");
    runActivityFeedAction(ids[0]);
    runActivityFeedAction(ids[1]);
    expect(callbacks[0]).not.toHaveBeenCalled();
    expect(callbacks[1]).toHaveBeenCalledTimes(1);
  });

  test("repeats: a generic message with the same variant is replaced; other kinds are keyed by file", () => {
    const first = pushActivityFeedItem({ variant: "error", message: "保存失败" });
    pushActivityFeedItem({ variant: "success", message: "其他" });
    markActivityFeedRead();
    pushActivityFeedItem({ variant: "error", message: " 保存失败 " });
    pushActivityFeedItem({ variant: "warning", message: "保存失败" });
    pushActivityFeedItem({ variant: "success", kind: "transcribe", message: "转写完成", projectId: "p", fileId: "f1" });
    pushActivityFeedItem({ variant: "success", kind: "transcribe", message: "转写完成", projectId: "p", fileId: "f2" });
    const items = getActivityFeedSnapshot();
    expect(items.map((i) => [i.variant, i.message, i.read])).toEqual([
      ["success", "转写完成", false],
      ["success", "转写完成", false],
      ["warning", "保存失败", false],
      ["error", "保存失败", false],
      ["success", "其他", true],
    ]);
    expect(items.some((i) => i.id === first)).toBe(false);
  });

  test("a blank message pushes nothing", () => {
    const changed = vi.fn();
    window.addEventListener(ACTIVITY_FEED_CHANGED_EVENT, changed);
    expect(pushActivityFeedItem({ variant: "success", message: "  " })).toBe("");
    window.removeEventListener(ACTIVITY_FEED_CHANGED_EVENT, changed);
    expect(getActivityFeedSnapshot()).toEqual([]);
    expect(changed).not.toHaveBeenCalled();
  });

  test("after a restart items come back with their read flags and ids continue; callbacks do not", async () => {
    const callback = vi.fn();
    pushActivityFeedItem({ variant: "success", message: "旧", at: 5 });
    markActivityFeedRead();
    const id = pushActivityFeedItem({ variant: "warning", message: "新", action: { label: "重试", callback } });
    const stored = JSON.parse(localStorage.getItem(ACTIVITY_FEED_STORAGE_KEY)!);
    expect(stored[1]).toEqual({ id: "1", variant: "success", message: "旧", at: 5, read: true });

    loadActivityFeedFromStorage();
    expect(getActivityFeedSnapshot().map((i) => [i.message, i.read, i.actionLabel])).toEqual([
      ["新", false, "重试"],
      ["旧", true, undefined],
    ]);
    await runActivityFeedItemAction(getActivityFeedSnapshot()[0], { currentProjectId: null, loadProject: vi.fn(), openFile: vi.fn() });
    expect(callback).not.toHaveBeenCalled();
    expect(Number(pushActivityFeedItem({ variant: "success", message: "再" }))).toBe(Number(id) + 1);
  });

  test.each([
    ["not json", "{"],
    ["not a list", '{"id":"1"}'],
  ])("an unreadable stored feed (%s) starts empty", (_label, raw) => {
    localStorage.setItem(ACTIVITY_FEED_STORAGE_KEY, raw);
    loadActivityFeedFromStorage();
    expect(getActivityFeedSnapshot()).toEqual([]);
  });

  test("stored entries without the required fields or with unknown values are dropped or cleaned", () => {
    localStorage.setItem(
      ACTIVITY_FEED_STORAGE_KEY,
      JSON.stringify([
        { id: "7", variant: "error", message: "好", at: 1, read: 0, kind: "weird", actionKind: "explode", fileLabel: "" },
        { id: "8", variant: "info", message: "坏", at: 1 },
        { id: 9, variant: "error", message: "坏", at: 1 },
        { id: "10", variant: "error", message: "坏", at: "1" },
      ]),
    );
    loadActivityFeedFromStorage();
    expect(getActivityFeedSnapshot()).toEqual([{ id: "7", variant: "error", message: "好", at: 1, read: false, kind: "generic" }]);
    expect(pushActivityFeedItem({ variant: "success", message: "下一条" })).toBe("8");
  });

  test("marking read and clearing", () => {
    pushActivityFeedItem({ variant: "success", message: "一" });
    pushActivityFeedItem({ variant: "success", message: "二" });
    expect(getActivityFeedUnreadCount()).toBe(2);
    markActivityFeedRead();
    expect(getActivityFeedUnreadCount()).toBe(0);
    clearActivityFeedHistory();
    expect(getActivityFeedSnapshot()).toEqual([]);
    expect(JSON.parse(localStorage.getItem(ACTIVITY_FEED_STORAGE_KEY)!)).toEqual([]);
  });
});

describe("producers", () => {
  test("toasts other than info land in the feed once; pushActivity's own toast is not mirrored", () => {
    toast.info("提示");
    toast.error("保存失败");
    pushActivity({ variant: "success", message: "导出完成" });
    expect(messages()).toEqual(["导出完成", "保存失败"]);
    expect(getToastSnapshot()[0]?.message).toBe("导出完成");
    pushActivity({ variant: "warning", message: "静默", showToast: false });
    expect(getToastSnapshot()[0]?.message).toBe("导出完成");
  });

  test("an export failure names the format and offers the file only when there is one", () => {
    pushExportFailureActivity("Word ", " 磁盘已满 ", "p", "f", "访谈");
    pushExportFailureActivity("文本", "权限不足", "p", null, "项目");
    const [withoutFile, withFile] = getActivityFeedSnapshot();
    expect(withFile).toMatchObject({ message: "Word 导出失败：磁盘已满", kind: "export", actionLabel: "打开文件", actionKind: "open-file" });
    expect(withoutFile.actionLabel).toBeUndefined();
  });

  test("a batch of eight failures pushes five, the first failed file on top, the summary above them", () => {
    const failedFiles = Array.from({ length: 8 }, (_, i) => ({ fileId: `f${i}`, fileName: `文件${i}`, detail: i === 1 ? "  " : `错误${i}` }));
    failedFiles.push({ fileId: "fs", fileName: "停", detail: "已停止" });
    pushBatchTranscribeSummaryActivity({ projectId: "p", projectLabel: "项目", done: 2, skipped: 1, failed: 9, stopped: true, failedFiles });
    const items = getActivityFeedSnapshot();
    expect(items.map((i) => i.message)).toEqual(["批量转写已停止：2 成功，1 跳过，9 失败", "批量转写失败：错误0", "批量转写失败", "批量转写失败：错误2", "批量转写失败：错误3", "批量转写失败：错误4"]);
    expect(items[0]).toMatchObject({ variant: "warning", kind: "batch_transcribe", fileLabel: "项目", actionLabel: "查看项目文件", actionKind: "open-project-hub" });
    expect(items[1]).toMatchObject({ variant: "error", fileId: "f0", fileLabel: "文件0", actionKind: "open-file" });
  });

  test("a clean batch is a success", () => {
    pushBatchTranscribeSummaryActivity({ projectId: "p", projectLabel: "项目", done: 3, skipped: 0, failed: 0, stopped: false, failedFiles: [] });
    expect(getActivityFeedSnapshot()[0]).toMatchObject({ variant: "success", message: "批量转写完成：3 成功，0 跳过，0 失败" });
  });
});

describe("item actions", () => {
  const item = (over: object) => ({ id: "x", variant: "success" as const, message: "m", at: 0, read: false, kind: "generic" as const, ...over });

  test("open-file loads another project first, then opens the file; the workspace opener wins when given", async () => {
    const order: string[] = [];
    const nav = { currentProjectId: "p0", loadProject: async (id: string) => void order.push(`load ${id}`), openFile: (id: string) => void order.push(`open ${id}`) };
    await runActivityFeedItemAction(item({ actionKind: "open-file", projectId: "p1", fileId: "f1" }), nav);
    await runActivityFeedItemAction(item({ actionKind: "open-file", projectId: "p0", fileId: "f2" }), nav);
    await runActivityFeedItemAction(item({ actionKind: "open-project-hub", projectId: "p3" }), nav);
    expect(order).toEqual(["load p1", "open f1", "open f2", "load p3"]);
    const openWorkspaceFile = vi.fn();
    await runActivityFeedItemAction(item({ actionKind: "open-file", projectId: "p1", fileId: "f1" }), { ...nav, openWorkspaceFile });
    expect(openWorkspaceFile).toHaveBeenCalledWith("p1", "f1");
  });
});
