import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { envStatusToneFromResult } from "../../services/theme/styleConstants";
import { waitMinVisibleBusy } from "../../utils/minVisibleBusy";
import { hoverRevealDurationSec } from "./HoverRevealText";
import { PanelAsyncProgress } from "./PanelAsyncProgress";
import { TopBarStatusIndicator } from "./TopBarStatusIndicator";

afterEach(() => vi.useRealTimers());

test.each([
  [104, 2],
  [20, 1.2],
  [1000, 8],
])("a label %s px wider than its box slides over %s s", (overflow, seconds) => {
  expect(hoverRevealDurationSec(overflow)).toBe(seconds);
});

test.each([
  [true, false, "ok"],
  [false, true, "warn"],
  [false, false, "error"],
] as const)("a result %s (warning %s) has the tone %s", (ok, warning, tone) => {
  expect(envStatusToneFromResult(ok, warning)).toBe(tone);
});

test("a busy state that ended at once is held until 400 ms have passed", async () => {
  vi.useFakeTimers();
  const started = Date.now();
  vi.advanceTimersByTime(150);
  let done = false;
  void waitMinVisibleBusy(started).then(() => (done = true));
  await vi.advanceTimersByTimeAsync(249);
  expect(done).toBe(false);
  await vi.advanceTimersByTimeAsync(1);
  expect(done).toBe(true);
  await expect(waitMinVisibleBusy(started)).resolves.toBeUndefined();
});

describe("TopBarStatusIndicator", () => {
  test.each([
    [{ label: "ASR 就绪", ok: true }, "status-tone-ok"],
    [{ label: "ASR 未就绪", ok: false }, "status-tone-error"],
    [{ label: "LLM", tone: "idle" as const, ok: true }, "status-tone-idle"],
  ])("%j shows %s", (props, toneClass) => {
    const { container } = render(<TopBarStatusIndicator {...props} />);
    expect(container.querySelector(".status-dot")).toHaveClass(toneClass);
    expect(screen.queryByRole("button")).not.toBeInTheDocument();
  });

  test("with a handler it is a button named by its label", () => {
    const onClick = vi.fn();
    render(<TopBarStatusIndicator label="在线 STT" tone="warn" onClick={onClick} />);
    fireEvent.click(screen.getByRole("button", { name: "在线 STT" }));
    expect(onClick).toHaveBeenCalledOnce();
  });
});

describe("PanelAsyncProgress", () => {
  test.each([
    [{ providerLabel: "百炼", stepDetail: "上传音频" }, "百炼 · 上传音频"],
    [{ stepDetail: "轮询" }, "轮询"],
    [{ stepLabel: "准备" }, "当前步骤：准备"],
  ])("meta line of %j", (meta, text) => {
    const { container } = render(<PanelAsyncProgress mode="determinate" title="在线转写" percent={40} {...meta} />);
    expect(container.querySelector(".panel-async-progress-meta")).toHaveTextContent(text);
  });

  test("offers 取消 when it can be cancelled", () => {
    const onCancel = vi.fn();
    render(<PanelAsyncProgress mode="determinate" title="下载" percent={10} stepLabel="下载" onCancel={onCancel} />);
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(onCancel).toHaveBeenCalledOnce();
  });
});
