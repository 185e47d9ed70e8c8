import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { AutoTranscribeStartDialog, type AutoTranscribeStartDialogProps } from "./AutoTranscribeStartDialog";
import { BatchTranscribeQueueDialog } from "./BatchTranscribeQueueDialog";
import { TranscribeNavBlockDialog } from "./TranscribeNavBlockDialog";
import { TranscribeWorkspaceBanners, type TranscribeWorkspaceBannersProps } from "./TranscribeWorkspaceBanners";

function startDialog(over: Partial<AutoTranscribeStartDialogProps> = {}) {
  const props: AutoTranscribeStartDialogProps = {
    open: true,
    busy: false,
    modelPrepareBusy: false,
    source: "local",
    onlineReady: false,
    onSourceChange: vi.fn(),
    hasExistingText: false,
    segmentCount: 12,
    vocabularyLines: [],
    showGlossaryLink: false,
    onCancel: vi.fn(),
    onConfirm: vi.fn(),
    ...over,
  };
  render(<AutoTranscribeStartDialog {...props} />);
  return props;
}

describe("the start dialog", () => {
  test("a blank list starts a fresh run", () => {
    const props = startDialog();
    expect(screen.getByText("识别当前音频并写入语段")).toBeInTheDocument();
    expect(screen.queryByText("未保存的手改会丢失，建议先保存或导出。")).not.toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "开始转录" }));
    expect(props.onConfirm).toHaveBeenCalledOnce();
    expect(screen.getByRole("radio", { name: "在线 STT" })).toBeDisabled();
  });

  test("existing text is overwritten with a warning; the vocabulary lines show under their title", () => {
    startDialog({ hasExistingText: true, vocabularyLines: ["将携带 3 个热词（2 条词条）。"] });
    expect(screen.getByText("覆盖 12 条语段并重新转写")).toBeInTheDocument();
    expect(screen.getByText("未保存的手改会丢失，建议先保存或导出。")).toBeInTheDocument();
    expect(screen.getByText("术语偏置")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "覆盖并开始转录" })).toBeEnabled();
  });

  test.each([
    [{ modelPrepareBusy: true }, true],
    [{ source: "online" as const, onlineReady: false }, true],
    [{ source: "online" as const, onlineReady: true, modelPrepareBusy: true }, false],
  ])("confirm disabled for %j: %s", (over, disabled) => {
    startDialog(over);
    const button = screen.getByRole("button", { name: "开始转录" });
    expect(button.hasAttribute("disabled")).toBe(disabled);
  });
});

const banners = (over: Partial<TranscribeWorkspaceBannersProps>) =>
  render(
    <TranscribeWorkspaceBanners
      diag={null}
      error=""
      busy={false}
      busyReason={null}
      progress={null}
      source="local"
      vocabularyLines={[]}
      cancelling={false}
      onStop={vi.fn()}
      onDismiss={vi.fn()}
      {...over}
    />,
  );

describe("the transcription banners", () => {
  test("the failure banner names the stage and offers the engine settings", () => {
    const onDismiss = vi.fn();
    const onOpenEnvironment = vi.fn();
    banners({
      diag: { schemaVersion: 1, fileId: "f", source: "local", startedAtMs: 1, outcome: "failed", failedStage: "upload", errorCode: "sidecar_connect", transcribe_timeline: [] },
      error: "无法连接侧车",
      onDismiss,
      onOpenEnvironment,
    });
    expect(screen.getByText("转写失败（上传）")).toBeInTheDocument();
    expect(screen.getByText("无法连接侧车")).toBeInTheDocument();
    expect(screen.getByText("错误码：sidecar_connect")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "打开环境 → 本机 ASR" }));
    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    expect(onOpenEnvironment).toHaveBeenCalledOnce();
    expect(onDismiss).toHaveBeenCalledOnce();
  });

  test("a running local job shows its window progress and a stop button that reads the stopping label", () => {
    banners({ busy: true, busyReason: "batch_transcribe", progress: { windowIndex: 1, windowCount: 4, segmentsTotal: 6 }, cancelling: true });
    expect(screen.getByText("第 1/4 段")).toBeInTheDocument();
    expect(screen.getByText("已出 6 条语段")).toBeInTheDocument();
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "25");
    expect(screen.getByRole("button", { name: "正在停止…（当前段完成后结束）" })).toBeDisabled();
  });

  test("nothing shows while idle or busy for something else", () => {
    banners({ busy: true, busyReason: "save" });
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
  });
});

describe("the batch dialog and the leave guard", () => {
  test("rows show their state; a finished queue sums up and mentions failures", () => {
    render(
      <BatchTranscribeQueueDialog
        open
        running={false}
        progress={null}
        onStop={vi.fn()}
        onClose={vi.fn()}
        items={[
          { fileId: "a", fileName: "a.wav", status: "done" },
          { fileId: "b", fileName: "b.wav", status: "failed", detail: "已停止" },
          { fileId: "c", fileName: "c.wav", status: "skipped", detail: "未处理（已停止）" },
        ]}
      />,
    );
    expect(screen.getByText("完成 1 · 跳过 1 · 失败 1")).toBeInTheDocument();
    expect(screen.getByText("部分文件转写失败；可在编辑器中单独重试。")).toBeInTheDocument();
    expect(screen.getByText("未处理（已停止）")).toBeInTheDocument();
    for (const b of screen.getAllByRole("button", { name: "关闭" })) expect(b).toBeEnabled();
  });

  test("a running queue counts the windows as the progress card does, never above the total, and cannot be closed", () => {
    const cases = [
      { windowIndex: 0, windowCount: 3, shown: "0/3" },
      { windowIndex: 1, windowCount: 3, shown: "1/3" },
      { windowIndex: 3, windowCount: 3, shown: "3/3" },
      { windowIndex: 4, windowCount: 3, shown: "3/3" },
    ];
    for (const c of cases) {
      const progress = { windowIndex: c.windowIndex, windowCount: c.windowCount, segmentsTotal: 2 };
      const { unmount } = render(<BatchTranscribeQueueDialog open running progress={progress} onStop={vi.fn()} onClose={vi.fn()} items={[{ fileId: "a", fileName: "a.wav", status: "running" }]} />);
      expect(screen.getByText(`转写中 · 窗 ${c.shown} · 2 语段`)).toBeInTheDocument();
      expect(screen.getByRole("button", { name: "转写进行中…" })).toBeDisabled();
      expect(screen.getByRole("button", { name: "停止批量转写" })).toBeEnabled();
      unmount();
      banners({ busy: true, busyReason: "batch_transcribe", progress });
      expect(screen.getByText(`第 ${c.shown} 段`)).toBeInTheDocument();
      cleanup();
    }
  });

  test("a queue waiting for its first window asks only once not to switch or close", () => {
    const { container } = render(<BatchTranscribeQueueDialog open running progress={null} onStop={vi.fn()} onClose={vi.fn()} items={[{ fileId: "a", fileName: "a.wav", status: "running" }]} />);
    expect(container.ownerDocument.body.textContent?.split("请勿切换项目或关闭应用").length).toBe(2);
    expect(screen.getByText("准备转写…")).toBeInTheDocument();
  });

  test("the leave guard speaks of the batch while one runs", () => {
    const onStop = vi.fn();
    render(<TranscribeNavBlockDialog open mode="batch" stopping={false} stoppingLabel="x" onStay={vi.fn()} onStop={onStop} />);
    expect(screen.getByRole("alertdialog", { name: "批量转写进行中" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "停止并离开" }));
    expect(onStop).toHaveBeenCalledOnce();
  });
});
