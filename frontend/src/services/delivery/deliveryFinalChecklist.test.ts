import { afterEach, describe, expect, test, vi } from "vitest";
import { getActivityFeedSnapshot, runActivityFeedAction } from "../ui/activityFeed";
import { dismissToast, getToastSnapshot } from "../ui/toast";
import {
  buildDeliveryFinalChecklist,
  deliveryFinalChecklistBlockingReason,
  deliveryFinalChecklistReady,
  pushTranscribeDeliveryModeToast,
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
  test("a success with a summary carries the action, which opens the registered wizard", () => {
    const open = vi.fn();
    registerDeliveryModeTranscribeAction(open);
    pushTranscribeDeliveryModeToast({ variant: "success", summary: " 转写完成：12 条语段 ", projectId: "p1", fileId: "f1", fileLabel: "访谈" });
    const [item] = getActivityFeedSnapshot();
    expect(item).toMatchObject({ variant: "success", message: "转写完成：12 条语段", projectId: "p1", fileId: "f1" });
    runActivityFeedAction(item.id);
    expect(open).toHaveBeenCalledOnce();
  });

  test("a warning shows only its hints; an empty summary shows nothing", () => {
    pushTranscribeDeliveryModeToast({ variant: "warning", summary: "完成", hints: [" 音频过短 ", ""] });
    pushTranscribeDeliveryModeToast({ variant: "success", summary: "  " });
    expect(getToastSnapshot().map((t) => t.message)).toEqual(["音频过短"]);
    expect(getActivityFeedSnapshot().some((item) => item.message === "完成" || item.message.trim() === "")).toBe(false);
  });
});
