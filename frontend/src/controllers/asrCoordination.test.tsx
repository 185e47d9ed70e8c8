import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../ipc/core";
import { buildAsrEnvPresentation } from "../services/asr/asrEnvPresentation";
import type { AsrHealthResult } from "../services/asr/asrHealthResult";
import {
  awaitEnvironmentCapabilityRefresh,
  getEnvironmentCapabilityBlockReason,
  markEnvironmentCapabilityStale,
  resetEnvironmentCapabilityForTests,
  type EnvironmentCapabilityDeps,
} from "../services/asr/environmentCapability";
import { parseAsrHealthJson } from "../services/asr/asrHealth";
import { engineHealthFixture } from "../test/fixtures";
import { answerCommands, BROWSER_URL, SERVE_URL } from "../test/invokeRoutes";
import { useAsrModelUnloadOnFileSwitch, type AsrModelUnloadDeps } from "./useAsrModelUnloadOnFileSwitch";
import { useEnvironmentCapabilitySync } from "./useEnvironmentCapabilitySync";

vi.mock("../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

beforeEach(() => {
  jsdom.reconfigure({ url: SERVE_URL });
  vi.useFakeTimers();
  resetEnvironmentCapabilityForTests();
});
afterEach(() => {
  vi.useRealTimers();
  invokeMock.mockReset();
});

// An engine running the default recognition language.
const okResult: AsrHealthResult = {
  health: "ok",
  detail: "",
  caps: parseAsrHealthJson(engineHealthFixture({ funasr_language: "en" })),
  healthJson: engineHealthFixture({ funasr_language: "en" }),
  rootJson: { transcribe_async: "/v1/transcribe/async" },
};

function deps(overrides: Partial<EnvironmentCapabilityDeps> = {}) {
  const calls: string[] = [];
  let result: AsrHealthResult | null = okResult;
  const d: EnvironmentCapabilityDeps = {
    refreshAsrHealth: vi.fn(async (touchUi: boolean) => void calls.push(`health:${touchUi}`)),
    refreshAsrModelCacheInfo: vi.fn(async () => void calls.push("cache")),
    refreshSetupDiagnose: vi.fn(async (o: { resetSteps: boolean; touchUi: boolean }) => void calls.push(`setup:${o.touchUi}`)),
    bumpLlmRuntime: () => void calls.push("llm-epoch"),
    bumpSttOnlineRuntime: () => void calls.push("stt-epoch"),
    lastHealthResult: () => result,
    cacheOverlay: () => ({ desktopModelsRoot: null, modelCacheBytes: null }),
    presentationOverlay: () => ({}),
    shouldDefer: () => false,
    ...overrides,
  };
  return { d, calls, setResult: (next: AsrHealthResult | null) => (result = next) };
}

const flush = () => act(async () => vi.advanceTimersByTimeAsync(0));
const advance = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
// The start-up refresh runs after the first frame (16 ms under the fake timers).
const afterFirstFrame = () => advance(20);

describe("environment refresh triggers", () => {
  // Its epochs' bumps rendered the whole workspace a second time before the window's first frame.
  test("start-up refreshes with the UI touched after the first frame; two focus events 2 s apart refresh once", async () => {
    const { d, calls } = deps();
    renderHook(() => useEnvironmentCapabilitySync(null, d));
    await flush();
    expect(calls).toEqual([]);
    await afterFirstFrame();
    expect(calls).toEqual(["llm-epoch", "stt-epoch", "health:true", "cache", "setup:true"]);
    calls.length = 0;

    act(() => void window.dispatchEvent(new Event("focus")));
    await flush();
    await advance(2_000);
    act(() => void window.dispatchEvent(new Event("focus")));
    await flush();
    expect(calls).toEqual(["health:false", "cache", "setup:false"]);

    await advance(3_500);
    act(() => void window.dispatchEvent(new Event("focus")));
    await flush();
    expect(calls.filter((c) => c.startsWith("health"))).toHaveLength(2);
  });

  test("opening project A and then B within 300 ms refreshes once; closing does nothing", async () => {
    const { d, calls } = deps();
    const { rerender } = renderHook(({ id }) => useEnvironmentCapabilitySync(id, d), { initialProps: { id: null as string | null } });
    await afterFirstFrame();
    calls.length = 0;
    rerender({ id: "A" });
    await advance(200);
    rerender({ id: "B" });
    await advance(299);
    expect(calls).toEqual([]);
    await advance(1);
    expect(calls).toEqual(["llm-epoch", "stt-epoch", "health:false", "cache", "setup:true"]);
    calls.length = 0;
    rerender({ id: null });
    await advance(1_000);
    expect(calls).toEqual([]);
  });

  test("while long engine work runs, focus and project changes answer the old snapshot", async () => {
    let deferring = false;
    const { d, calls } = deps({ shouldDefer: () => deferring });
    const { rerender } = renderHook(({ id }) => useEnvironmentCapabilitySync(id, d), { initialProps: { id: null as string | null } });
    await afterFirstFrame();
    calls.length = 0;
    deferring = true;
    act(() => void window.dispatchEvent(new Event("focus")));
    rerender({ id: "A" });
    await advance(1_000);
    expect(calls).toEqual([]);
  });

  test("outside the desktop shell nothing refreshes", async () => {
    jsdom.reconfigure({ url: BROWSER_URL });
    const { d, calls } = deps();
    renderHook(() => useEnvironmentCapabilitySync("A", d));
    act(() => void window.dispatchEvent(new Event("focus")));
    await advance(1_000);
    expect(calls).toEqual([]);
  });

  test("a transcription uses a snapshot up to 10 s old, else refreshes first; the block reason follows the snapshot", async () => {
    const { d, calls, setResult } = deps();
    renderHook(() => useEnvironmentCapabilitySync(null, d));
    await afterFirstFrame();
    expect(getEnvironmentCapabilityBlockReason()).toBeNull();
    calls.length = 0;

    await advance(4_000);
    const recent = await awaitEnvironmentCapabilityRefresh();
    expect(recent?.generation).toBe(1);
    expect(calls).toEqual([]);

    setResult({ health: "error", detail: "无法连接", caps: null, healthJson: null, rootJson: null });
    await advance(8_000);
    let fresh: Awaited<ReturnType<typeof awaitEnvironmentCapabilityRefresh>> = null;
    await act(async () => void (fresh = await awaitEnvironmentCapabilityRefresh()));
    expect(fresh!.generation).toBe(2);
    expect(calls).toEqual(["health:false", "cache", "setup:false"]);
    expect(getEnvironmentCapabilityBlockReason()).toBe(buildAsrEnvPresentation({ health: "error", healthDetail: "无法连接", caps: null }).blockReason);
  });

  test("a changed choice of language makes the next transcription read the environment again", async () => {
    const served = { ...okResult, caps: parseAsrHealthJson(engineHealthFixture({ recognition_languages: ["en"], funasr_language: "en" })) };
    let language: "zh" | "en" = "zh";
    const { d, calls, setResult } = deps({ presentationOverlay: () => ({ recognitionLanguage: language }) });
    setResult(served);
    renderHook(() => useEnvironmentCapabilitySync(null, d));
    await afterFirstFrame();
    expect(getEnvironmentCapabilityBlockReason()).toContain("无法识别所选的中文录音");
    calls.length = 0;

    language = "en";
    markEnvironmentCapabilityStale();
    let fresh: Awaited<ReturnType<typeof awaitEnvironmentCapabilityRefresh>> = null;
    await act(async () => void (fresh = await awaitEnvironmentCapabilityRefresh()));
    expect(fresh!.generation).toBe(2);
    expect(calls).toEqual(["health:false", "cache", "setup:false"]);
    expect(getEnvironmentCapabilityBlockReason()).toBeNull();
  });
});

describe("model unload on file switch", () => {
  function mount(initial: Partial<AsrModelUnloadDeps> = {}) {
    const refreshAsrHealth = vi.fn(async () => undefined);
    const unloads: unknown[] = [];
    answerCommands(invokeMock, {
      asr_loopback_request: (args) => {
        unloads.push(args.path);
        return { status: 200, body: { status: "unloaded", funasr_loaded_model_id: null, funasr_model_id: "m" } };
      },
    });
    const base: AsrModelUnloadDeps = { fileId: "f1", busy: false, batchRunning: false, prepareBusy: false, prepareCancelling: false, refreshAsrHealth, ...initial };
    const hook = renderHook((props: AsrModelUnloadDeps) => useAsrModelUnloadOnFileSwitch(props), { initialProps: base });
    return { ...hook, base, refreshAsrHealth, unloads };
  }

  test("three switches within 2 s unload once, 3 s after the last, then refresh with the UI touched", async () => {
    const { rerender, base, refreshAsrHealth, unloads } = mount();
    await advance(5_000);
    expect(unloads).toEqual([]);
    rerender({ ...base, fileId: "f2" });
    await advance(1_000);
    rerender({ ...base, fileId: "f3" });
    await advance(1_000);
    rerender({ ...base, fileId: "f4" });
    await advance(2_999);
    expect(unloads).toEqual([]);
    await advance(1);
    expect(unloads).toEqual(["/v1/models/unload"]);
    expect(refreshAsrHealth).toHaveBeenCalledWith(true);
    await advance(10_000);
    expect(unloads).toHaveLength(1);
  });

  test("a busy workspace or a change of the conditions before the timer fires cancels it", async () => {
    const { rerender, base, unloads } = mount();
    rerender({ ...base, fileId: "f2" });
    await advance(1_000);
    rerender({ ...base, fileId: "f2", busy: true });
    rerender({ ...base, fileId: "f2", busy: false });
    await advance(5_000);
    rerender({ ...base, fileId: "f3", prepareBusy: true });
    await advance(5_000);
    expect(unloads).toEqual([]);
  });
});
