import { afterEach, describe, expect, test, vi } from "vitest";
import type { ActivityFeedItem } from "../ui/activityFeed";
import { runActivityFeedItemAction } from "../ui/runActivityFeedItemAction";
import { dismissToast } from "../ui/toast";
import {
  buildDeliveryFinalChecklist,
  deliveryFinalChecklistBlockingReason,
  deliveryFinalChecklistReady,
  registerDeliveryModeTranscribeAction,
} from "./deliveryFinalChecklist";

afterEach(() => {
  registerDeliveryModeTranscribeAction(null);
  dismissToast();
  localStorage.clear();
});

describe("final checklist", () => {
  test("no segments: not ready, the first hint explains", () => {
    const items = buildDeliveryFinalChecklist([], null);
    expect(items.map((i) => [i.id, i.ok])).toEqual([
      ["has_segments", false],
      ["has_text", false],
      ["metadata", false],
    ]);
    expect(deliveryFinalChecklistReady(items)).toBe(false);
    expect(deliveryFinalChecklistBlockingReason(items)).toBe("请先完成转写或手动添加语段。");
  });

  test("empty segments and missing metadata only advise", () => {
    const items = buildDeliveryFinalChecklist([{ text: "甲" }, { text: " " }, { text: "" }], { narrator: " " });
    expect(items.find((i) => i.id === "empty_segments")).toEqual({ id: "empty_segments", label: "空语段 2 条（导出时将跳过或留空）", ok: true, hint: "建议在导出前检查空段。" });
    expect(deliveryFinalChecklistReady(items)).toBe(true);
    expect(deliveryFinalChecklistBlockingReason(items)).toBeNull();
    expect(buildDeliveryFinalChecklist([{ text: "甲" }], { subject: "主题" }).find((i) => i.id === "metadata")?.ok).toBe(true);
  });

  test("only empty segments block with their hint", () => {
    const items = buildDeliveryFinalChecklist([{ text: " " }], null);
    expect(deliveryFinalChecklistBlockingReason(items)).toBe("语段均为空，无法导出交付稿。");
  });
});

describe("the 定稿模式 action after a transcription", () => {
  test("a delivery-mode feed item opens the registered wizard, and nothing once unregistered", async () => {
    const open = vi.fn();
    registerDeliveryModeTranscribeAction(open);
    const item = { id: "a1", actionKind: "delivery-mode" } as ActivityFeedItem;
    const nav = { currentProjectId: null, loadProject: vi.fn(), openFile: vi.fn() };
    await runActivityFeedItemAction(item, nav);
    expect(open).toHaveBeenCalledOnce();
    registerDeliveryModeTranscribeAction(null);
    await runActivityFeedItemAction(item, nav);
    expect(open).toHaveBeenCalledOnce();
    expect(nav.loadProject).not.toHaveBeenCalled();
  });
});
