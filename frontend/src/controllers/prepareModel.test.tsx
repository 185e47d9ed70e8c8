// Model preparation: the engine job against a scripted engine behind the loopback proxy, on a
// clock that moves only when the job waits; the texts and failure copy as tables.
import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../ipc/core";
import { modelPrepareActivity } from "../services/asr/asrHealthResult";
import type { PrepareClock } from "../services/asr/prepareModelEngineJob";
import {
  buildPrepareJobPresentation,
  cancelledProgress,
  describePrepareModelFailure,
  fallbackStageProgress,
  isResumablePrepareCode,
  nextShownProgress,
  normalizePrepareErrorCode,
  parsePrepareStatus,
} from "../services/asr/prepareModelTexts";
import { toastStore } from "../services/ui/toast";
import { engineHealthFixture } from "../test/fixtures";
import { answerCommands, SERVE_URL } from "../test/invokeRoutes";
import { usePrepareModelController } from "./usePrepareModelController";

vi.mock("../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../ipc/core")>()), invoke: vi.fn() }));
// A developer engine: the model is downloaded by the engine, not copied from the installation.
vi.mock("../config/env", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../config/env")>()),
  isDefaultBundledAsrTarget: () => false,
}));
const invokeMock = vi.mocked(invoke);

const HUB = "iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch";

describe("texts", () => {
  test.each([
    ["starting", 0, 1],
    ["starting", 30_000, 8],
    ["downloading_recognizer", 0, 2],
    ["downloading_recognizer", 900_000, 70],
    ["downloading_recognizer", 2_000_000, 70],
    ["downloading_vad", 60_000, 79],
    ["downloading_punc", 180_000, 98],
    ["cancelling", 50_000, 0],
    ["other", 9_000, 3],
    ["other", 60_000, 5],
  ])("stage %s after %i ms estimates %i %%", (stage, t, progress) => {
    expect(fallbackStageProgress(stage, t)).toBe(progress);
  });

  test.each([
    ["", "unknown"],
    ["model_prepare_failed", "model_prepare_failed"],
    ["HTTPSConnectionPool(host='x'): Max retries exceeded", "model_prepare_network_error"],
    ["[Errno 28] No space left on device", "model_prepare_disk_full"],
    ["sha256_mismatch:model.pt", "sha256_mismatch:model.pt"],
  ])("code %j normalises to %s", (code, normal) => {
    expect(normalizePrepareErrorCode(code)).toBe(normal);
  });

  test.each([
    [-1, 30, {}, 30],
    [50, 30, {}, 50],
    [50, 30, { nonMonotonic: true }, 30],
    [50, 100, {}, 99],
    [50, 37.6, { full: true }, 100],
    [10, -5, { nonMonotonic: true }, 0],
  ])("after %i shown, %d with %j shows %i", (last, value, options, next) => {
    expect(nextShownProgress(last, value, options)).toBe(next);
  });

  test("resumable codes", () => {
    expect(["model_prepare_network_error", "fetch_failed", "read_timeout_x"].map(isResumablePrepareCode)).toEqual([true, true, true]);
    expect(["model_prepare_disk_full", "unknown"].map(isResumablePrepareCode)).toEqual([false, false]);
  });

  test("failure copy by code and set-up", () => {
    const dev = { shipped: false, packaged: true };
    expect(describePrepareModelFailure("model_prepare_disk_full", dev).headline).toBe("磁盘剩余空间不足，无法写入模型缓存。");
    expect(describePrepareModelFailure("model_prepare_disk_full", { shipped: true, packaged: true }).headline).toBe("磁盘剩余空间不足，无法复制内置模型。");
    expect(describePrepareModelFailure("http_502", dev)).toEqual({
      headline: "请求失败（http_502）。",
      tips: ["在「环境 → 本机 ASR」点「一键准备」重试。", "点「重新检测 ASR」确认服务仍在本机运行。", "若多次失败：检查网络/代理/VPN，或更换网络后再试。"],
    });
    expect(describePrepareModelFailure("manifest_missing_entry", dev).headline).toBe("模型文件与清单校验不一致。");
    expect(describePrepareModelFailure("x".repeat(130), dev).headline).toBe(`模型准备失败（${"x".repeat(120)}…）。`);
  });

  test("a job stuck at 0 % without a status percent or an override is not stalled; at 40 % it is", () => {
    const status = parsePrepareStatus({ phase: "running" });
    const base = { busy: true, cancelling: false, shippedModelSetup: false, lastProgressChangeAtMs: 0, nowMs: 121_000, stageStartedAtMs: 121_000 };
    expect(buildPrepareJobPresentation({ ...base, status })).toMatchObject({ stalled: false, progress: 0, wizardDetail: "正在下载模型" });
    const at40 = parsePrepareStatus({ phase: "running", message: "downloading_recognizer", progress_percent: 40 });
    expect(buildPrepareJobPresentation({ ...base, status: at40 })).toMatchObject({ stalled: true, progress: 40, label: "下载中… 40%" });
    expect(parsePrepareStatus({ phase: "running", progress_percent: 100.4 }).progressPercent).toBe(99);
    expect(cancelledProgress(30, 45)).toBe(45);
    expect(cancelledProgress(null, -1)).toBe(0);
  });
});

// The scripted engine: each status read takes the next entry (the last one repeats).
type Script = {
  starts: { status: number; body: unknown }[];
  statuses: (Record<string, unknown> | "fail")[];
  cancel?: { status: number; body: unknown } | "fail";
};
let script: Script;
let calls: { method: string; path: string; body: unknown }[];

function routeEngine(caps: Record<string, unknown> = { funasr_required_models_cached: false, funasr_default_model_cached: false }) {
  let statusIndex = 0;
  let startIndex = 0;
  answerCommands(invokeMock, {
    asr_loopback_request: (args) => {
      const method = (args.method ?? "GET") as string;
      calls.push({ method, path: args.path, body: args.body });
      if (args.path === "/health") return { status: 200, body: engineHealthFixture({ selected_model_ready: false, ...caps }) };
      if (args.path === "/v1/models/prepare/async") return script.starts[Math.min(startIndex++, script.starts.length - 1)];
      if (args.path === "/v1/models/prepare-cancel") {
        const answer = script.cancel ?? { status: 200, body: { cancelled: true } };
        return answer === "fail" ? Promise.reject("connection refused") : answer;
      }
      if (args.path === "/v1/models/prepare-status") {
        const next = script.statuses[Math.min(statusIndex++, script.statuses.length - 1)];
        return next === "fail" ? Promise.reject("connection refused") : { status: 200, body: next };
      }
      return { status: 404, body: { detail: "Not Found" } };
    },
  });
}

function fakeClock(): PrepareClock & { waited: number[] } {
  let now = 1_000_000;
  const waited: number[] = [];
  return {
    waited,
    now: () => now,
    sleep: async (ms) => {
      waited.push(ms);
      now += ms;
    },
  };
}

const started = { status: 200, body: { started: true, job_id: "j1" } };
const running = (percent?: number, message = "downloading_recognizer") => ({ phase: "running", message, ...(percent === undefined ? {} : { progress_percent: percent }) });
const DONE = { phase: "done", result: { path: "/m/para", vad_path: "/m/vad", punc_path: "/m/punc", warnings: [] } };

let lightRefreshes: number;
function mount(clock = fakeClock()) {
  lightRefreshes = 0;
  const hook = renderHook(() =>
    usePrepareModelController({
      selection: () => ({ selectedHubModelId: HUB, catalogStatus: null }),
      lightRefresh: async () => void (lightRefreshes += 1),
      packaged: () => true,
      clock,
    }),
  );
  return { hook, clock };
}

const starts = () => calls.filter((c) => c.path === "/v1/models/prepare/async");
const cancels = () => calls.filter((c) => c.path === "/v1/models/prepare-cancel");

beforeEach(() => {
  jsdom.reconfigure({ url: SERVE_URL });
  localStorage.clear();
  calls = [];
  toastStore.setState([], true);
  modelPrepareActivity.setState(false, true);
  routeEngine();
});
afterEach(() => invokeMock.mockReset());

describe("an engine preparation job", () => {
  test("a start answered 507 without detail shows the disk-full copy and ends", async () => {
    script = { starts: [{ status: 507, body: {} }], statuses: [] };
    const { hook } = mount();
    await act(() => hook.result.current.prepareDefaultFunasrModel());
    expect(hook.result.current.prepareModelFailure?.headline).toBe("磁盘剩余空间不足，无法写入模型缓存。");
    expect(hook.result.current.prepareModelFailure?.tips[0]).toBe("清理系统盘或应用数据盘，至少留出数 GB 余量（策略建议预留约 5GB 总预算）。");
    expect(hook.result.current.prepareModelBusy).toBe(false);
    expect(modelPrepareActivity.getState()).toBe(false);
    expect(starts()[0].body).toEqual({ model_id: HUB, force: false });
  });

  test("a network error on the first attempt cancels and resumes with force", async () => {
    const network = { phase: "error", error_code: "HTTPSConnectionPool(host='modelscope.cn'): Max retries exceeded" };
    script = { starts: [started], statuses: [running(50), running(30), network, running(20), DONE] };
    const { hook, clock } = mount();
    await act(() => hook.result.current.prepareDefaultFunasrModel());
    expect(starts().map((c) => c.body)).toEqual([
      { model_id: HUB, force: false },
      { model_id: HUB, force: true },
    ]);
    expect(cancels()).toHaveLength(1);
    expect(clock.waited).toContain(1_500);
    expect(hook.result.current.prepareModelProgress).toBe(100);
    expect(hook.result.current.funasrInstallMessage).toContain("PocketSphinx 英语模型（en-US） 与必需辅助模型已准备（或已在缓存中）。");
    expect(hook.result.current.funasrInstallMessage).toContain("标点模型路径：/m/punc");
    expect(hook.result.current.prepareModelFailure).toBeNull();
    expect(lightRefreshes).toBeGreaterThan(0);
  });

  test("the same network error on the resumed attempt shows the network copy", async () => {
    const network = { phase: "error", error_code: "Max retries exceeded with url" };
    script = { starts: [started], statuses: [network] };
    const { hook } = mount();
    await act(() => hook.result.current.prepareDefaultFunasrModel());
    expect(starts()).toHaveLength(2);
    expect(hook.result.current.prepareModelFailure?.headline).toBe("模型下载因网络中断失败（已保留已下载部分，可续传）。");
  });

  test("a running 50 % followed by 30 % keeps showing 50 %", async () => {
    script = { starts: [started], statuses: [running(50), running(30), running(30), { phase: "error", error_code: "model_prepare_incomplete" }] };
    const { hook } = mount();
    await act(() => hook.result.current.prepareDefaultFunasrModel());
    expect(hook.result.current.prepareModelProgress).toBe(50);
    expect(hook.result.current.prepareModelFailure?.headline).toBe("模型下载未完整落盘，缓存目录里仍是半成品。");
  });

  test("byte progress stuck at 40 % for more than 120 s resumes once with force", async () => {
    script = { starts: [started], statuses: [...Array(125).fill(running(40)), DONE] };
    const { hook } = mount();
    await act(() => hook.result.current.prepareDefaultFunasrModel());
    expect(starts().map((c) => (c.body as { force: boolean }).force)).toEqual([false, true]);
    expect(hook.result.current.prepareModelProgress).toBe(100);
  });

  test("a status read that keeps failing resumes once, then ends with the connection copy", async () => {
    script = { starts: [started], statuses: ["fail"] };
    const { hook, clock } = mount();
    await act(() => hook.result.current.prepareDefaultFunasrModel());
    expect(starts()).toHaveLength(2);
    expect(clock.waited.filter((ms) => ms === 2_000)).toHaveLength(8);
    expect(hook.result.current.prepareModelFailure?.headline).toBe("无法连接本机 ASR 侧车（8741）。");
  });

  test("an engine that already runs the selected model with complete files needs no job", async () => {
    routeEngine({ funasr_required_models_cached: true });
    script = { starts: [started], statuses: [] };
    const { hook } = mount();
    await act(() => hook.result.current.prepareDefaultFunasrModel());
    expect(starts()).toHaveLength(0);
    expect(hook.result.current.prepareModelProgress).toBe(100);
    expect(hook.result.current.funasrInstallMessage).toBe("PocketSphinx 英语模型（en-US） 与必需辅助模型已就绪，无需重复复制。");
  });
});

describe("cancelling", () => {
  // Holds the job in its polling until the test lets a status read through.
  function gatedClock() {
    const clock = fakeClock();
    let release: () => void = () => undefined;
    const gate = { sleeping: false };
    return {
      clock: {
        ...clock,
        sleep: (ms: number, signal?: AbortSignal) =>
          new Promise<void>((resolve) => {
            gate.sleeping = true;
            release = () => {
              gate.sleeping = false;
              resolve();
            };
            signal?.addEventListener("abort", () => release());
            void ms;
          }),
      },
      gate,
      next: () => release(),
    };
  }

  test("an engine that has nothing to cancel ends the waiting at once and resets the bar", async () => {
    script = { starts: [started], statuses: [running(35)], cancel: { status: 200, body: { cancelled: false } } };
    const g = gatedClock();
    const { hook } = mount(g.clock);
    let run: Promise<void> = Promise.resolve();
    act(() => void (run = hook.result.current.prepareDefaultFunasrModel()));
    await waitFor(() => expect(g.gate.sleeping).toBe(true));
    // The poll sleeps right after it sets the progress; the render may follow later.
    await waitFor(() => expect(hook.result.current.prepareModelProgress).toBe(35));
    await act(() => hook.result.current.cancelPrepareModel());
    await act(() => run);
    expect(hook.result.current.prepareModelBusy).toBe(false);
    expect(hook.result.current.prepareModelCancelling).toBe(false);
    expect(hook.result.current.prepareModelProgress).toBe(0);
    expect(hook.result.current.funasrInstallMessage).toBe("侧车无进行中的下载；已结束等待。");
    expect(toastStore.getState().map((t) => t.message)).toContain("侧车无进行中的下载，已停止等待。");
  });

  test("a cancel the engine accepts ends when the job reports cancelled, keeping the larger progress", async () => {
    script = { starts: [started], statuses: [running(35), running(20), { phase: "cancelled", progress_percent: 20 }] };
    const g = gatedClock();
    const { hook } = mount(g.clock);
    let run: Promise<void> = Promise.resolve();
    act(() => void (run = hook.result.current.prepareDefaultFunasrModel()));
    await waitFor(() => expect(g.gate.sleeping).toBe(true));
    await act(() => hook.result.current.cancelPrepareModel());
    expect(hook.result.current.prepareModelCancelling).toBe(true);
    await act(async () => {
      g.next();
      await vi.waitFor(() => expect(g.gate.sleeping).toBe(true), { timeout: 10_000 });
      g.next();
      await run;
    });
    expect(hook.result.current.prepareModelProgress).toBe(35);
    expect(hook.result.current.funasrInstallMessage).toBe("已停止后台模型准备。未完成部分可在联网后重新点「一键准备」（支持断点续传）。");
    expect(hook.result.current.prepareModelBusy).toBe(false);
  });
});
