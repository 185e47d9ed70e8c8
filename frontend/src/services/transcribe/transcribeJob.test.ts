import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import { answerCommands } from "../../test/invokeRoutes";
import { loopbackFetch } from "../asr/loopbackFetch";
import {
  describeTranscribeStatusError,
  isTranscribeAsyncUnavailable,
  pollTranscribeJob,
  resolveTranscribeExecuteBlock,
  runLocalTranscribeJob,
  TranscribeUserCancelledError,
  type TranscribeRunRefs,
} from "./transcribeJob";
import type { TranscribeStatusPayload } from "./transcribePreview";

vi.mock("../../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../../ipc/core")>()), invoke: vi.fn() }));
vi.mock("../asr/loopbackFetch", async (importOriginal) => ({ ...(await importOriginal<typeof import("../asr/loopbackFetch")>()), loopbackFetch: vi.fn() }));
vi.mock("../stt/sttOnlineProviderContract", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../stt/sttOnlineProviderContract")>()),
  resolveOnlineTranscribeBlock: vi.fn(() => "在线 STT：连接未验证"),
}));

const fetchMock = vi.mocked(loopbackFetch);
const json = (body: unknown, status = 200) => new Response(typeof body === "string" ? body : JSON.stringify(body), { status });
const statusUrls = () => fetchMock.mock.calls.map(([url]) => url).filter((u) => u.includes("/status"));

beforeEach(() => {
  fetchMock.mockReset();
  vi.mocked(invoke).mockReset();
});
afterEach(() => vi.useRealTimers());

function poll(answers: Response[], stop = () => false) {
  const sleeps: number[] = [];
  const ticks: TranscribeStatusPayload[] = [];
  for (const a of answers) fetchMock.mockResolvedValueOnce(a);
  const run = pollTranscribeJob({
    jobId: "job 1",
    base: "http://127.0.0.1:8741/",
    onTick: (s) => ticks.push(s),
    stopRequested: stop,
    signal: new AbortController().signal,
    sleep: async (ms) => void sleeps.push(ms),
  });
  return { run, sleeps, ticks };
}

describe("the status poll", () => {
  test("waits 800 ms between answers, keeps going without a phase and ends on done", async () => {
    const p = poll([json({ phase: "running" }), json("not json"), json({ phase: "done", segments_total: 1 })]);
    await p.run;
    expect(p.sleeps).toEqual([800, 800]);
    expect(p.ticks).toEqual([{ phase: "running" }, {}, { phase: "done", segments_total: 1 }]);
    expect(statusUrls()[0]).toBe("http://127.0.0.1:8741/v1/transcribe/status?job_id=job%201");
  });

  test.each([
    [json("  boom ".padEnd(300, "x"), 500), `转写状态查询失败（HTTP 500）：${"boom ".padEnd(200, "x").slice(0, 200)}`],
    [json("", 500), "转写状态查询失败（HTTP 500）。"],
    [json({ phase: "unknown" }), "转写任务不存在（侧车可能已重启）"],
    [json({ phase: "error", error: { code: "x", message: " 解码失败 " } }), "解码失败"],
  ])("a failed status says why", async (answer, message) => {
    await expect(poll([answer]).run).rejects.toThrow(message);
  });

  test("a cancelled phase or a stop request ends as the user's stop", async () => {
    await expect(poll([json({ phase: "cancelled" })]).run).rejects.toBeInstanceOf(TranscribeUserCancelledError);
    let stop = false;
    const p = poll([json({ phase: "running" })], () => stop);
    stop = false;
    fetchMock.mockImplementationOnce(async () => {
      stop = true;
      return json({ phase: "running" });
    });
    await expect(p.run).rejects.toBeInstanceOf(TranscribeUserCancelledError);
  });

  test("status error texts", () => {
    expect(describeTranscribeStatusError({ phase: "error", message: "ok" })).toBe("转写失败");
    expect(describeTranscribeStatusError({ phase: "cancelled" })).toBe("转写已取消");
    expect(describeTranscribeStatusError({ phase: "error", message: "窗口失败" })).toBe("窗口失败");
  });
});

describe("async availability", () => {
  test.each([
    ["engine answered HTTP 404: {\"detail\":\"Not Found\"}", true],
    ["POST /v1/transcribe/async 404", true],
    ["HTTP 404 detail", true],
    ["侧车不支持增量转写（根文档缺少 transcribe_async）", false],
    ["HTTP 4040 Not Found", false],
    ["HTTP 500 Not Found", false],
  ])("%s → %s", (message, expected) => expect(isTranscribeAsyncUnavailable(new Error(message))).toBe(expected));
});

const outcome = { detail: { segments: [] }, engine: "kerno-asr", warnings: [] };
const refs = (): TranscribeRunRefs => ({ activeJobId: null, userCancelRequested: false, pollAbort: new AbortController() });

describe("the local job", () => {
  test("a start answered 404 falls back to the synchronous run without a request id", async () => {
    const calls: [string, unknown][] = [];
    vi.mocked(invoke).mockImplementation(async (cmd: string, args?: unknown) => {
      calls.push([cmd, args]);
      if (cmd === "project_transcribe_async_start") throw "侧车返回 HTTP 404：{\"detail\":\"Not Found\"}";
      if (cmd === "project_run_transcribe") return outcome;
      throw `Command ${cmd} not found`;
    });
    const r = refs();
    const result = await runLocalTranscribeJob("f1", "http://127.0.0.1:8741", r, () => undefined);
    expect(result.fellBack).toBe(true);
    expect(calls.at(-1)).toEqual(["project_run_transcribe", { fileId: "f1", asrBaseUrl: "http://127.0.0.1:8741", online: null, requestId: null }]);
    expect(r.activeJobId).toBeNull();
  });

  test("a failed status is recorded in the run record; a stop is not", async () => {
    const recorded: unknown[] = [];
    answerCommands(vi.mocked(invoke), {
      project_transcribe_async_start: { jobId: "j9" },
      record_transcribe_timeline_poll_failure: (args) => void recorded.push(args),
    });
    fetchMock.mockResolvedValueOnce(json("", 500));
    await expect(runLocalTranscribeJob("f1", "http://127.0.0.1:8741", refs(), () => undefined)).rejects.toThrow("转写状态查询失败（HTTP 500）。");
    expect(recorded).toEqual([{ jobId: "j9", errorMessage: "转写状态查询失败（HTTP 500）。" }]);

    recorded.length = 0;
    const r = refs();
    fetchMock.mockImplementationOnce(async () => {
      r.userCancelRequested = true;
      throw new DOMException("Aborted", "AbortError");
    });
    await expect(runLocalTranscribeJob("f1", "http://127.0.0.1:8741", r, () => undefined)).rejects.toBeInstanceOf(TranscribeUserCancelledError);
    expect(recorded).toEqual([]);
  });

  test("a stop pressed while the start runs cancels the engine job once its id arrives", async () => {
    const r = refs();
    answerCommands(vi.mocked(invoke), {
      project_transcribe_async_start: () => {
        r.userCancelRequested = true;
        return { jobId: "j5" };
      },
    });
    fetchMock.mockResolvedValue(json({ cancelled: true }));
    await expect(runLocalTranscribeJob("f1", "http://127.0.0.1:8741", r, () => undefined)).rejects.toBeInstanceOf(TranscribeUserCancelledError);
    expect(fetchMock.mock.calls.map(([url, init]) => [url, init?.body])).toEqual([["http://127.0.0.1:8741/v1/transcribe/cancel", JSON.stringify({ job_id: "j5" })]]);
  });
});

describe("the gate", () => {
  const gate = (over: Partial<Parameters<typeof resolveTranscribeExecuteBlock>[0]>) =>
    resolveTranscribeExecuteBlock({
      busy: false,
      busyReason: null,
      batchChild: false,
      projectOpen: true,
      openFileId: "f1",
      targetFileId: null,
      source: "local",
      localPreflight: () => null,
      ...over,
    });
  test.each([
    [{ busy: true, busyReason: "save" }, "busy"],
    [{ openFileId: null }, "请先打开一个文件后再自动转录"],
    [{ openFileId: null, projectOpen: false }, "busy"],
    [{ localPreflight: (): string | null => "本机 ASR 未就绪" }, "本机 ASR 未就绪"],
    [{ source: "online" as const }, "在线 STT：连接未验证"],
    [{ busy: true, busyReason: "batch_transcribe", batchChild: true, targetFileId: "f2", openFileId: null, localPreflight: (): string | null => "x" }, null],
    [{ busy: true, busyReason: "transcribe", batchChild: true }, "busy"],
    [{}, null],
  ])("%j → %s", (over, expected) => expect(gate(over)).toBe(expected));
});
