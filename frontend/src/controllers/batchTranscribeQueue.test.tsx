import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../ipc/core";
import type { FileSummary } from "../ipc/projectTypes";
import { answerCommands } from "../test/invokeRoutes";
import { clearActivityFeedHistory, getActivityFeedSnapshot } from "../services/ui/activityFeed";
import { getToastSnapshot } from "../services/ui/toast";
import { useBatchTranscribeQueue, type BatchQueueDeps } from "./useBatchTranscribeQueue";

vi.mock("../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../ipc/core")>()), invoke: vi.fn() }));

const file = (id: string, updated: number, file_type: FileSummary["file_type"] = "audio_only"): FileSummary => ({
  id,
  name: `${id}.wav`,
  file_type,
  updated_at_ms: updated,
  duration_sec: 3,
  segment_count: 0,
  draft_count: 0,
  first_proof_count: 0,
  finalized_count: 0,
  import_source_size: null,
  media_missing: false,
});

const FINISHED = { ok: true as const, skippedInput: [], doubtful: false };
const HOTWORDS_LEFT_OUT = "本机 ASR 不支持热词：本次术语未参与识别，专名可能需要手改。";

function setup(files: FileSummary[], withText: string[], execute: BatchQueueDeps["executeTranscribeForBatch"]) {
  answerCommands(vi.mocked(invoke), {
    load_file: ({ fileId }) => ({ id: fileId, segments: withText.includes(fileId) ? [{ text: "已有" }] : [{ text: " " }] }),
  });
  const deps: BatchQueueDeps = {
    projectId: "p1",
    projectName: " 访谈 ",
    files,
    busy: false,
    beginBusy: vi.fn(),
    endBusy: vi.fn(),
    hasUnsavedChanges: () => false,
    openFileUnguarded: vi.fn(async () => undefined),
    executeTranscribeForBatch: execute,
    cancelTranscribe: vi.fn(async () => undefined),
    localPreflight: () => null,
    softWakeBeforeLocal: async () => undefined,
    setError: vi.fn(),
    refreshProjectHub: vi.fn(async () => undefined),
  };
  const hook = renderHook(() => useBatchTranscribeQueue(deps));
  return { deps, hook };
}

const rows = (h: ReturnType<typeof setup>["hook"]) => h.result.current.batchQueueItems.map((i) => [i.fileId, i.status, i.detail]);
const lastFeedMessage = () => getActivityFeedSnapshot()[0]?.message;

beforeEach(() => {
  window.localStorage.clear();
  clearActivityFeedHistory();
  vi.mocked(invoke).mockReset();
});

describe("the batch queue", () => {
  test("runs audio files newest first, skips one with text and leaves text files out", async () => {
    const execute = vi.fn(async (_options: { fileId?: string | null }) => (FINISHED));
    const { deps, hook } = setup([file("a", 1), file("b", 3), file("t", 9, "text"), file("c", 2, "paired")], ["c"], execute);
    expect(hook.result.current.batchTranscribableCount).toBe(3);
    await act(() => hook.result.current.startBatchTranscribe());
    expect(rows(hook)).toEqual([
      ["b", "done", undefined],
      ["c", "skipped", "已有语段，已跳过"],
      ["a", "done", undefined],
    ]);
    expect(execute.mock.calls.map(([o]) => o)).toEqual([
      { batchChild: true, fileId: "b", suppressUserToasts: true },
      { batchChild: true, fileId: "a", suppressUserToasts: true },
    ]);
    expect(deps.beginBusy).toHaveBeenCalledWith("batch_transcribe");
    expect(deps.endBusy).toHaveBeenCalledOnce();
    expect(lastFeedMessage()).toBe("批量转写完成：2 成功，1 跳过，0 失败");
    expect(hook.result.current.batchTranscribeRunning).toBe(false);
  });

  test("a stop while the second of four runs fails it and skips the rest", async () => {
    let hookRef: ReturnType<typeof setup>["hook"] | null = null;
    let stopDone: Promise<void> | null = null;
    const execute = vi.fn(async ({ fileId }: { fileId?: string | null }) => {
      if (fileId === "f3") {
        stopDone = hookRef!.result.current.cancelBatchTranscribe();
        return { ok: false as const, message: "已停止转写，语段已恢复。" };
      }
      return FINISHED;
    });
    const { deps, hook } = setup([file("f4", 4), file("f3", 3), file("f2", 2), file("f1", 1)], [], execute as BatchQueueDeps["executeTranscribeForBatch"]);
    hookRef = hook;
    await act(async () => {
      await hook.result.current.startBatchTranscribe();
      await stopDone;
    });
    expect(rows(hook)).toEqual([
      ["f4", "done", undefined],
      ["f3", "failed", "已停止"],
      ["f2", "skipped", "未处理（已停止）"],
      ["f1", "skipped", "未处理（已停止）"],
    ]);
    expect(deps.cancelTranscribe).toHaveBeenCalledOnce();
    expect(lastFeedMessage()).toBe("批量转写已停止：1 成功，2 跳过，1 失败");
    expect(getActivityFeedSnapshot().filter((i) => i.message.startsWith("批量转写失败"))).toEqual([]);
  });

  test("a failing file does not stop the queue and is recorded", async () => {
    const execute = vi.fn(async ({ fileId }: { fileId?: string | null }) =>
      fileId === "x" ? { ok: false as const, message: "转写状态查询失败（HTTP 500）。" } : FINISHED,
    );
    const { hook } = setup([file("x", 2), file("y", 1)], [], execute as BatchQueueDeps["executeTranscribeForBatch"]);
    await act(() => hook.result.current.startBatchTranscribe());
    expect(rows(hook)).toEqual([
      ["x", "failed", "转写状态查询失败（HTTP 500）。"],
      ["y", "done", undefined],
    ]);
    const feed = getActivityFeedSnapshot().map((i) => i.message);
    expect(feed).toContain("批量转写失败：转写状态查询失败（HTTP 500）。");
    expect(feed[0]).toBe("批量转写完成：1 成功，0 跳过，1 失败");
  });

  test("unsaved changes or a busy workspace keep it from starting", async () => {
    const execute = vi.fn();
    const { deps, hook } = setup([file("a", 1)], [], execute);
    deps.hasUnsavedChanges = () => true;
    hook.rerender();
    await act(() => hook.result.current.startBatchTranscribe());
    expect(hook.result.current.batchQueueOpen).toBe(false);
    expect(execute).not.toHaveBeenCalled();
  });

  // The summary says what single runs' toasts say: the hot words the engine left out (once) and
  // the files whose result the engine mostly doubts, which their rows mark too.
  test("the summary carries the hot-word note and the doubtful files", async () => {
    const execute = vi.fn(async ({ fileId }: { fileId?: string | null }) => ({
      ok: true as const,
      skippedInput: [HOTWORDS_LEFT_OUT],
      doubtful: fileId === "zh",
    }));
    const { hook } = setup([file("en", 2), file("zh", 1)], [], execute as BatchQueueDeps["executeTranscribeForBatch"]);
    await act(() => hook.result.current.startBatchTranscribe());
    expect(rows(hook)).toEqual([
      ["en", "done", undefined],
      ["zh", "done", "完成 · 多数语段置信度低，请核对"],
    ]);
    expect(lastFeedMessage()).toBe(
      `批量转写完成：2 成功，0 跳过，0 失败 · ${HOTWORDS_LEFT_OUT} · 1 个文件多数语段识别置信度低，已在列表中标出：请对照原声核对。`,
    );
    expect(getActivityFeedSnapshot()[0]?.variant).toBe("warning");
    // Its toast takes the single run's place above the list (docked), not the window's bottom
    // over the rows.
    expect(getToastSnapshot()[0]).toMatchObject({ message: lastFeedMessage(), docked: true });
  });
});
