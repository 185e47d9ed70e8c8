import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { ToastHost } from "../../components/toast/ToastHost";
import { registerTranscribeProgressSlot } from "../transcribe/transcribeProgressSlot";
import { readCspScopeRules } from "../../utils/cspNonceStyleRegistry";
import {
  clearToastBottomInset,
  dismissToast,
  getToastSnapshot,
  pushTranscribeHintsToToast,
  pushTranscribeResultToast,
  runToastAction,
  showToast,
  syncToastBottomInset,
  toast,
} from "./toast";

const current = () => getToastSnapshot()[0];

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  dismissToast();
  vi.useRealTimers();
});

describe("showing toasts", () => {
  test("an empty message shows nothing", () => {
    expect(toast.info("   ")).toBe("");
    expect(getToastSnapshot()).toEqual([]);
  });

  test.each([
    ["the same error 1 s later shows once", "error", 1000, "error", 1],
    ["the same error 3 s later shows again", "error", 3000, "error", 2],
    ["the same text as a warning right after an error shows at once", "error", 0, "warning", 2],
  ] as const)("%s", (_case, first, gapMs, second, shown) => {
    const ids = new Set([showToast({ variant: first, message: "保存失败" })]);
    vi.advanceTimersByTime(gapMs);
    ids.add(showToast({ variant: second, message: " 保存失败 " }));
    expect(ids.size).toBe(shown);
    expect(current().message).toBe("保存失败");
  });

  test.each([
    ["error", 8000],
    ["success", 6000],
    ["warning", 6000],
    ["info", 6000],
  ] as const)("a %s toast fades 260 ms before its %s ms and is then gone", (variant, durationMs) => {
    showToast({ variant, message: "通知" });
    expect(current()).toMatchObject({ variant, durationMs, exiting: false });
    vi.advanceTimersByTime(durationMs - 261);
    expect(current().exiting).toBe(false);
    vi.advanceTimersByTime(1);
    expect(current().exiting).toBe(true);
    vi.advanceTimersByTime(259);
    expect(getToastSnapshot()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(getToastSnapshot()).toEqual([]);
  });

  test("a 200 ms toast fades at once and is gone after 260 ms", () => {
    toast.info("短", 200);
    vi.advanceTimersByTime(0);
    expect(current().exiting).toBe(true);
    vi.advanceTimersByTime(260);
    expect(getToastSnapshot()).toEqual([]);
  });

  test("a newer toast replaces the current one and its timers", () => {
    toast.error("第一条");
    vi.advanceTimersByTime(5000);
    toast.success("第二条");
    vi.advanceTimersByTime(5000);
    expect(current()).toMatchObject({ message: "第二条", exiting: false });
  });

  test("dismissing forgets the de-duplication record; a stale id dismisses nothing", () => {
    const id = toast.error("重复");
    dismissToast("not-current");
    expect(current().id).toBe(id);
    dismissToast(id);
    expect(getToastSnapshot()).toEqual([]);
    expect(toast.error("重复")).not.toBe("");
  });

  test("errorFromUnknown shows the humanized text", () => {
    toast.errorFromUnknown("Failed to fetch");
    expect(current()).toMatchObject({ variant: "error", message: "网络请求失败，请检查网络与代理后重试。" });
  });
});

describe("transcription toasts", () => {
  test.each([
    [["模型已加载", "  ", "热词同步失败"], "error", "模型已加载 · 热词同步失败"],
    [["识别语言: 中文", "长音频"], "warning", "识别语言: 中文 · 长音频"],
    [["解析错误"], "error", "解析错误"],
  ] as const)("hints %j become one %s toast", (hints, variant, message) => {
    pushTranscribeHintsToToast(hints);
    expect(current()).toMatchObject({ variant, message });
  });

  test("no usable hint shows nothing", () => {
    expect(pushTranscribeHintsToToast([" ", ""])).toBe("");
  });

  test("a result toast lasts 6 s and carries its action", () => {
    const onClick = vi.fn();
    const id = pushTranscribeResultToast("转写完成", { label: "交付", onClick });
    expect(current()).toMatchObject({ variant: "success", durationMs: 6000, actionLabel: "交付" });
    runToastAction(id);
    expect(onClick).toHaveBeenCalledOnce();
    expect(current().id).toBe(id);
  });
});

describe("ToastHost", () => {
  test("announces errors assertively, others politely; a click removes the toast, the action keeps it", () => {
    render(<ToastHost />);
    const onClick = vi.fn();
    act(() => void showToast({ variant: "info", message: "已复制", action: { label: "撤销", onClick } }));
    expect(screen.getByRole("region", { name: "通知" })).toBeInTheDocument();
    const status = screen.getByRole("status");
    expect(status).toHaveAttribute("title", "关闭");
    fireEvent.click(screen.getByRole("button", { name: "撤销" }));
    expect(onClick).toHaveBeenCalledOnce();
    expect(screen.getByText("已复制")).toBeInTheDocument();
    fireEvent.click(status);
    expect(screen.queryByText("已复制")).not.toBeInTheDocument();
    act(() => void toast.error("出错了"));
    expect(screen.getByRole("alert")).toHaveTextContent("出错了");
  });

  // A transcription's report sits in the editor's place above the segment list, in the layout,
  // so it covers none of the rows it reports on; other toasts keep floating over the window.
  test("a docked toast goes to the editor's slot while one is open, else floats", () => {
    render(<ToastHost />);
    const slot = document.createElement("div");
    document.body.appendChild(slot);
    act(() => void showToast({ variant: "warning", message: "转写结束", docked: true }));
    expect(screen.getByRole("region", { name: "通知" }).parentElement).toBe(document.body);
    act(() => registerTranscribeProgressSlot(slot));
    expect(screen.getByRole("region", { name: "通知" }).parentElement).toBe(slot);
    expect(screen.getByRole("region", { name: "通知" })).toHaveClass("toast-layer-docked");
    act(() => void showToast({ variant: "info", message: "已复制" }));
    expect(screen.getByRole("region", { name: "通知" }).parentElement).toBe(document.body);
    act(() => registerTranscribeProgressSlot(null));
    slot.remove();
  });

  test("the bottom inset follows the editor's status footer", () => {
    syncToastBottomInset(true);
    expect(readCspScopeRules("toast-bottom-inset")).toContain("30px + 1rem");
    syncToastBottomInset(false);
    expect(readCspScopeRules("toast-bottom-inset")).toContain("+ 1.25rem");
    clearToastBottomInset();
    expect(readCspScopeRules("toast-bottom-inset")).toBeUndefined();
  });
});
