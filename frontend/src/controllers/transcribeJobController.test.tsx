import { act, renderHook } from "@testing-library/react";
import { useRef, useState } from "react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../ipc/core";
import type { SegmentDto } from "../ipc/projectTypes";
import { loopbackFetch } from "../services/asr/loopbackFetch";
import { answerCommands, type CommandRoute } from "../test/invokeRoutes";
import { segmentFixture } from "../test/fixtures";
import { dismissToast, getToastSnapshot } from "../services/ui/toast";
import { clearActivityFeedHistory, getActivityFeedSnapshot } from "../services/ui/activityFeed";
import { readOnboardingProgress } from "../services/onboarding/onboardingProgress";
import { useSegmentPublish } from "./useSegmentPublish";
import { useTranscribeJobController, type TranscribeJobDeps } from "./useTranscribeJobController";

vi.mock("../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../ipc/core")>()), invoke: vi.fn() }));
vi.mock("../services/asr/loopbackFetch", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../services/asr/loopbackFetch")>()),
  loopbackFetch: vi.fn(),
}));
vi.mock("../services/transcribe/transcribeJob", async (importOriginal) => {
  const real = await importOriginal<typeof import("../services/transcribe/transcribeJob")>();
  // No real waits between status requests.
  return { ...real, runLocalTranscribeJob: (f: string, b: string, r: never, t: never) => real.runLocalTranscribeJob(f, b, r, t, async () => undefined) };
});

// The online settings: not ready unless a test says so.
const online = vi.hoisted(() => ({ ready: false }));
vi.mock("../services/stt/sttOnlineProviderContract", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../services/stt/sttOnlineProviderContract")>()),
  isOnlineTranscribeReady: () => online.ready,
  tryBuildOnlineTranscribeBridgePayload: () => (online.ready ? { transcribeUrl: "https://stt.example/v1", nativeAdapter: "openai", timeoutSec: 120 } : null),
  resolveOnlineTranscribeBlock: () => (online.ready ? null : "在线 STT：请保存密钥。"),
  ensureSttOnlineApiKeyForSession: async () => online.ready,
  ensureSttOnlineApiSecretForSession: async () => online.ready,
  readSelectedSttOnlineProviderId: () => "openai",
}));

const fetchMock = vi.mocked(loopbackFetch);
const json = (body: unknown, status = 200) => new Response(typeof body === "string" ? body : JSON.stringify(body), { status });
const before = [segmentFixture("u1", 0, 1, { text: "旧的一句" })];
const saved = [segmentFixture("s1", 0, 2, { text: "hello world" }), segmentFixture("s2", 2, 4, { text: "second line" })];
const project = { id: "p1", name: "项目", files: [{ id: "f1", name: "访谈.wav" }] };

function routes(extra: Record<string, CommandRoute> = {}) {
  answerCommands(vi.mocked(invoke), {
    project_transcribe_async_start: { jobId: "job-1" },
    project_transcribe_async_finalize: { detail: { id: "f1", segments: saved }, engine: "kerno-asr", warnings: ["transcribe_windowed:windows=2"] },
    project_load: project,
    get_last_transcribe_timeline: null,
    record_transcribe_timeline_poll_progress: null,
    record_transcribe_timeline_poll_failure: null,
    glossary_hotwords_preview: { enabledEntryCount: 1, termCount: 1, includedTermCount: 1, droppedTermCount: 0 },
    ui_desktop_log: null,
    ...extra,
  });
}

function renderController(busy = false) {
  const errors: string[] = [];
  const publishedLengths: number[] = [];
  const deps = {
    beginBusy: vi.fn(),
    endBusy: vi.fn(),
    openFileUnguarded: vi.fn(async () => undefined),
    applyDetail: vi.fn(),
    onTranscribeSuccess: vi.fn(),
  };
  const hook = renderHook(() => {
    const [segments, setSegments] = useState<SegmentDto[]>(before);
    const ref = useRef(segments);
    const publish = useSegmentPublish({ segments, segmentsRef: ref, setSegments: (l) => (publishedLengths.push(l.length), setSegments(l)) });
    const full: TranscribeJobDeps = {
      ...deps,
      busy,
      busyReason: busy ? "export" : null,
      current: project as never,
      currentFileId: "f1",
      segments,
      segmentPublish: publish,
      setError: (t) => errors.push(t),
      resetMutationHistory: () => undefined,
      invalidateProjectFilesCaches: () => undefined,
      localPreflight: () => null,
      softWakeBeforeLocal: async () => undefined,
      cancelScheduledAutoSave: () => undefined,
      flushTextDrafts: () => undefined,
      prepareModelBusy: false,
      sttOnlineRuntimeEpoch: 0,
    };
    return { ctl: useTranscribeJobController(full), segments };
  });
  return { hook, errors, deps, publishedLengths };
}

const toasts = () => getToastSnapshot().map((t) => t.message);
const feed = () => getActivityFeedSnapshot().map((i) => i.message);

beforeEach(() => {
  vi.mocked(invoke).mockReset();
  fetchMock.mockReset();
  dismissToast();
  clearActivityFeedHistory();
  window.sessionStorage.clear();
  online.ready = false;
});

describe("a local transcription", () => {
  test("shows preview rows and progress while it polls, then the saved segments and the result", async () => {
    routes();
    const { hook, deps, publishedLengths } = renderController();
    fetchMock
      .mockResolvedValueOnce(json({ phase: "running", window_index: 1, window_count: 2, segments_total: 1, segments_delta: [{ start_sec: 0, end_sec: 2, text: "hello" }] }))
      .mockResolvedValueOnce(
        json({ phase: "done", window_index: 2, window_count: 2, segments_total: 2, segments_delta: [{ start_sec: 0, end_sec: 2, text: "hello" }, { start_sec: 2, end_sec: 4, text: "x" }] }),
      );
    let result: unknown;
    await act(async () => void (result = await hook.result.current.ctl.executeTranscribe()));
    expect(result).toEqual({ ok: true, skippedInput: [], doubtful: false });
    expect(publishedLengths.slice(0, 3)).toEqual([0, 1, 2]);
    expect(hook.result.current.segments.map((s) => s.text)).toEqual(["hello world", "second line"]);
    expect(deps.beginBusy).toHaveBeenCalledWith("transcribe");
    expect(deps.endBusy).toHaveBeenCalledOnce();
    expect(deps.openFileUnguarded).toHaveBeenCalledWith("f1");
    expect(deps.onTranscribeSuccess).toHaveBeenCalledWith(saved);
    expect(hook.result.current.ctl.transcribeHints[0]).toContain("固定时间窗");
    expect(feed()).toEqual(["转写完成：用时 0 秒，2 条语段，4 词"]);
    const progressCalls = vi.mocked(invoke).mock.calls.filter(([c]) => c === "record_transcribe_timeline_poll_progress").map(([, a]) => a);
    expect(progressCalls).toEqual([
      { jobId: "job-1", windowIndex: 1, windowCount: 2 },
      { jobId: "job-1", windowIndex: 2, windowCount: 2 },
    ]);
  });

  test("a stop while a status request is in flight puts the previous segments back", async () => {
    routes();
    const { hook, errors } = renderController();
    fetchMock.mockImplementation(async (url, init) => {
      if (url.includes("/cancel")) return json({ cancelled: true });
      return new Promise<Response>((_resolve, reject) => {
        init?.signal?.addEventListener("abort", () => reject(new DOMException("Aborted", "AbortError")));
        void hook.result.current.ctl.cancelTranscribe();
      });
    });
    let result: unknown;
    await act(async () => void (result = await hook.result.current.ctl.executeTranscribe()));
    expect(result).toEqual({ ok: false, message: "已停止转写，语段已恢复。" });
    expect(hook.result.current.segments.map((s) => s.text)).toEqual(["旧的一句"]);
    expect(toasts()).toContain("已停止转写，语段已恢复。");
    expect(errors.filter((e) => e !== "")).toEqual([]);
    expect(vi.mocked(invoke).mock.calls.some(([c]) => c === "record_transcribe_timeline_poll_failure")).toBe(false);
    expect(fetchMock.mock.calls.some(([url]) => url.endsWith("/v1/transcribe/cancel"))).toBe(true);
  });

  test("a status 500 shows its text, restores the segments and keeps the failure record", async () => {
    const timeline = { schemaVersion: 1, fileId: "f1", source: "local", startedAtMs: 1, outcome: "failed", failedStage: "upload", transcribe_timeline: [] };
    routes({ get_last_transcribe_timeline: timeline });
    const { hook, errors } = renderController();
    fetchMock.mockResolvedValue(json("engine exploded", 500));
    await act(async () => void (await hook.result.current.ctl.executeTranscribe()));
    expect(errors.at(-1)).toBe("转写状态查询失败（HTTP 500）：engine exploded");
    expect(hook.result.current.segments.map((s) => s.text)).toEqual(["旧的一句"]);
    expect(hook.result.current.ctl.transcribeFailureDiag).toEqual(timeline);
  });

  test("a start answered 404 runs the synchronous command and warns afterwards", async () => {
    routes({
      project_transcribe_async_start: () => {
        throw "侧车返回 HTTP 404：{\"detail\":\"Not Found\"}";
      },
      project_run_transcribe: { detail: { id: "f1", segments: saved }, engine: "kerno-asr", warnings: [] },
    });
    const { hook } = renderController();
    let result: unknown;
    await act(async () => void (result = await hook.result.current.ctl.executeTranscribe()));
    expect(result).toEqual({ ok: true, skippedInput: [], doubtful: false });
    expect(vi.mocked(invoke).mock.calls.find(([c]) => c === "project_run_transcribe")?.[1]).toMatchObject({ online: null, requestId: null });
    expect(feed().some((m) => m.startsWith("当前侧车") && m.includes("回退为整段拉取"))).toBe(true);
  });

  test("an outcome without text is reported as a failure with its own record", async () => {
    routes({ project_transcribe_async_finalize: { detail: { id: "f1", segments: [] }, engine: "kerno-asr", warnings: [] } });
    const { hook, errors } = renderController();
    fetchMock.mockResolvedValue(json({ phase: "done" }));
    let result: unknown;
    await act(async () => void (result = await hook.result.current.ctl.executeTranscribe()));
    expect(result).toEqual({ ok: false, message: "转写未产出可用语段。" });
    expect(errors.at(-1)).toBe("转写未产出可用语段。");
    expect(hook.result.current.ctl.transcribeFailureDiag?.errorCode).toBe("transcribe_empty_output");
  });

  test("the finishing toast says that the engine left the hot words out", async () => {
    routes({
      project_transcribe_async_finalize: { detail: { id: "f1", segments: saved }, engine: "kerno-asr", warnings: ["hotword_param_unsupported"] },
    });
    const { hook } = renderController();
    fetchMock.mockResolvedValue(json({ phase: "done", window_index: 1, window_count: 1, segments_total: 2 }));
    await act(async () => void (await hook.result.current.ctl.executeTranscribe()));
    const finished = "转写完成：用时 0 秒，2 条语段，4 词 · 本机 ASR 不支持热词：本次术语未参与识别，专名可能需要手改。";
    expect(feed()).toEqual([finished]);
    expect(toasts()).toContain(finished);
  });

  test("a result the engine mostly marks low-confidence is not reported as a finished transcript", async () => {
    const doubted = saved.map((s) => ({ ...s, low_confidence: true }));
    routes({ project_transcribe_async_finalize: { detail: { id: "f1", segments: doubted }, engine: "kerno-asr", warnings: [] } });
    const { hook } = renderController();
    fetchMock.mockResolvedValue(json({ phase: "done", window_index: 1, window_count: 1, segments_total: 2 }));
    let result: unknown;
    await act(async () => void (result = await hook.result.current.ctl.executeTranscribe()));
    expect(result).toEqual({ ok: true, skippedInput: [], doubtful: true });
    const message = "转写结束，但多数语段置信度低：用时 0 秒，2 条语段，4 词 · 多数语段识别置信度低（2/2 条），已在列表中标出：请对照原声逐句核对。";
    expect(feed()).toEqual([message]);
    expect(getActivityFeedSnapshot()[0]?.variant).toBe("warning");
    expect(toasts()).toContain(message);
  });

  // The checklist's transcription step is ticked by any run with usable text, a batch's files too
  // (they report nothing of their own).
  test.each([
    ["a single run", {}],
    ["a batch's file", { batchChild: true, fileId: "f1", suppressUserToasts: true }],
  ])("%s ticks the checklist's transcription step", async (_name, options) => {
    window.localStorage.clear();
    routes({ project_transcribe_async_finalize: { detail: { id: "f1", segments: saved }, engine: "kerno-asr", warnings: [] } });
    const { hook } = renderController();
    fetchMock.mockResolvedValue(json({ phase: "done", window_index: 1, window_count: 1, segments_total: 2 }));
    expect(readOnboardingProgress().completed.transcribe).toBeFalsy();
    await act(async () => void (await hook.result.current.ctl.executeTranscribe(options)));
    expect(readOnboardingProgress().completed.transcribe).toBe(true);
  });

  test("the start dialog opens only with a file, after the vocabulary lines", async () => {
    routes();
    const { hook } = renderController();
    await act(async () => hook.result.current.ctl.requestTranscribe());
    await vi.waitFor(() => expect(hook.result.current.ctl.transcribeStartDialogOpen).toBe(true));
    expect(hook.result.current.ctl.transcribeVocabularyPreflightLines).toEqual(["本机 ASR 不使用热词：术语表的 1 个热词不会影响本机识别，只在在线 STT 转写时提交。"]);
    expect(hook.result.current.ctl.transcribeStartHasExistingText).toBe(true);
    expect(hook.result.current.ctl.overwriteSegmentCount).toBe(1);
  });

  test("asked for while the workspace is busy, the start dialog stays shut and the error line says why", async () => {
    routes();
    const { hook, errors } = renderController(true);
    await act(async () => hook.result.current.ctl.requestTranscribe());
    expect(hook.result.current.ctl.transcribeStartDialogOpen).toBe(false);
    expect(errors).toEqual(["当前有任务进行中，请稍后再转录。"]);
  });
});

describe("an online transcription", () => {
  test("goes through the synchronous command with the bridge payload and an online request id", async () => {
    online.ready = true;
    routes({ project_run_transcribe: { detail: { id: "f1", segments: saved }, engine: "openai", warnings: [] } });
    const { hook } = renderController();
    expect(hook.result.current.ctl.transcribeSource).toBe("online");
    let result: unknown;
    await act(async () => void (result = await hook.result.current.ctl.executeTranscribe()));
    expect(result).toEqual({ ok: true, skippedInput: [], doubtful: false });
    const args = vi.mocked(invoke).mock.calls.find(([c]) => c === "project_run_transcribe")?.[1] as Record<string, unknown>;
    expect(args.online).toEqual({ transcribeUrl: "https://stt.example/v1", nativeAdapter: "openai", timeoutSec: 120 });
    expect(String(args.requestId)).toMatch(/^online-stt-\d+$/);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  test("a stop cancels the request and ends with the restore toast through the command's rejection", async () => {
    online.ready = true;
    let rejectRun: (reason: unknown) => void = () => undefined;
    routes({
      project_run_transcribe: () => new Promise((_resolve, reject) => (rejectRun = reject)),
      project_cancel_transcribe: () => {
        rejectRun("转写已取消");
        return true;
      },
    });
    const { hook } = renderController();
    let run: Promise<unknown> = Promise.resolve();
    await act(async () => {
      run = hook.result.current.ctl.executeTranscribe();
      await vi.waitFor(() => expect(vi.mocked(invoke).mock.calls.some(([c]) => c === "project_run_transcribe")).toBe(true));
    });
    await act(async () => hook.result.current.ctl.cancelTranscribe());
    let result: unknown;
    await act(async () => void (result = await run));
    expect(result).toEqual({ ok: false, message: "已停止转写，语段已恢复。" });
    const cancelArgs = vi.mocked(invoke).mock.calls.find(([c]) => c === "project_cancel_transcribe")?.[1] as { requestId: string };
    expect(cancelArgs.requestId).toMatch(/^online-stt-/);
    expect(hook.result.current.segments.map((s) => s.text)).toEqual(["旧的一句"]);
  });

  test("the user's choice of the local engine sticks while online stays ready; a lost key drops online", async () => {
    online.ready = true;
    routes();
    const { hook } = renderController();
    act(() => hook.result.current.ctl.setTranscribeSource("local"));
    expect(hook.result.current.ctl.transcribeSource).toBe("local");
    expect(window.sessionStorage.getItem("kerno.transcribe.source.userOverride")).toBe("local");
    act(() => hook.result.current.ctl.setTranscribeSource("online"));
    online.ready = false;
    act(() => void window.dispatchEvent(new Event("kerno:stt-online-runtime-changed")));
    expect(hook.result.current.ctl.transcribeSource).toBe("local");
    expect(window.sessionStorage.getItem("kerno.transcribe.source")).toBe("local");
    expect(window.sessionStorage.getItem("kerno.transcribe.source.userOverride")).toBeNull();
  });
});
