import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../ipc/core";
import { lastAsrHealthResult, lastGoodAsrHealthResult, modelPrepareActivity } from "../services/asr/asrHealthResult";
import { applyHubModelToSidecar } from "../services/asr/localAsrModelApply";
import { softWakeIdleSidecar } from "../services/asr/sidecarWake";
import { SUPERVISOR_WATCH_INTERVAL_MS } from "../services/asr/supervisorWatch";
import { engineHealthFixture, supervisorSnapshotFixture } from "../test/fixtures";
import { answerCommands, SERVE_URL } from "../test/invokeRoutes";
import { notifySttConnectionVerifiedChanged, notifySttOnlineRuntimeChanged } from "../services/stt/sttOnlineProviderContract/storageKeys";
import { useAsrBridgeController } from "./useAsrBridgeController";

vi.mock("../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const ROOT = { transcribe_async: "/v1/transcribe/async", model_catalog: "/v1/models/catalog", prepare_cancel: "/v1/models/prepare-cancel" };
const SNAPSHOT = supervisorSnapshotFixture();

type EngineAnswer = { status: number; body: unknown } | "down";
let health: EngineAnswer;
let healthReads: number;

function routeEngine(extra: Record<string, unknown> = {}) {
  answerCommands(invokeMock, {
    asr_loopback_request: (args) => {
      if (args.path === "/health") {
        healthReads += 1;
        return health === "down" ? Promise.reject("connection refused") : health;
      }
      if (args.path === "/") return { status: 200, body: ROOT };
      return { status: 404, body: { detail: "Not Found" } };
    },
    asr_supervisor_snapshot: SNAPSHOT,
    get_local_asr_hub_model_pref: null,
    get_local_asr_recognition_language_pref: "zh",
    asr_app_manages_bundled_sidecar: true,
    asr_model_cache_info: { models_root: "/d/models", modelscope_cache: "", huggingface_cache: "", exists: true, total_bytes: 1, manifest_path: null, manifest_exists: false },
    ...extra,
  });
}

beforeEach(() => {
  jsdom.reconfigure({ url: SERVE_URL });
  localStorage.clear();
  health = { status: 200, body: engineHealthFixture({ kerno_models_root: "/d/models" }) };
  healthReads = 0;
  lastAsrHealthResult.setState(null, true);
  lastGoodAsrHealthResult.setState(null, true);
  modelPrepareActivity.setState(false, true);
  routeEngine();
});
afterEach(() => invokeMock.mockReset());

async function mountReady() {
  const hook = renderHook(() => useAsrBridgeController());
  await act(async () => hook.result.current.refreshAsrHealth(true));
  expect(hook.result.current.presentation.chipLabel).toBe("ASR 就绪");
  return hook;
}

describe("health refresh", () => {
  test("a ready engine with its root document gives the ready chip and the last good result", async () => {
    const { result } = await mountReady();
    expect(result.current.health).toBe("ok");
    expect(result.current.catalog.asyncTranscribeCapable).toBe(true);
    expect(result.current.launchReport).toEqual({ attempted: true, success: true });
    expect(lastGoodAsrHealthResult.getState()?.rootJson).toEqual(ROOT);
  });

  test("concurrent refreshes share one read", async () => {
    const { result } = renderHook(() => useAsrBridgeController());
    await act(async () => {
      await Promise.all([result.current.refreshAsrHealth(true), result.current.refreshAsrHealth(false), result.current.refreshAsrHealth(true)]);
    });
    expect(healthReads).toBe(1);
  });

  test.each([
    [{ status: 503, body: {} }, "无法访问 http://127.0.0.1:8741/health（HTTP 503）。请先在本机启动 ASR：见说明中「启动本地 ASR」一节。"],
    [{ status: 200, body: { status: "ok", service: "other" } }, "无法解析 http://127.0.0.1:8741/health 的能力字段（响应格式不符合 kerno-asr /health 契约）。"],
    ["down", "无法连接 http://127.0.0.1:8741/health：connection refused"],
  ] as const)("a refresh with the UI touched shows the failure %#", async (answer, detail) => {
    const { result } = await mountReady();
    health = answer;
    await act(async () => result.current.refreshAsrHealth(true));
    expect(result.current.health).toBe("error");
    expect(result.current.healthDetail).toBe(detail);
    expect(result.current.presentation.chipLabel).toBe("ASR 未连接");
  });

  test("a background refresh that fails after a good one changes nothing visible", async () => {
    const { result } = await mountReady();
    health = "down";
    await act(async () => result.current.refreshAsrRuntimeInfo());
    expect(result.current.presentation.chipLabel).toBe("ASR 就绪");
    expect(lastAsrHealthResult.getState()?.health).toBe("ok");
  });

  test("an idle stop shows within one watch interval, without any refresh asked for; a wake shows again", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    try {
      const { result } = await mountReady();
      const reads = healthReads;
      await act(async () => void vi.advanceTimersByTime(SUPERVISOR_WATCH_INTERVAL_MS));
      expect(healthReads).toBe(reads);
      health = "down";
      routeEngine({ asr_supervisor_snapshot: { ...SNAPSHOT, phase: "stopped", lastTransitionMs: 10 } });
      await act(async () => void vi.advanceTimersByTime(SUPERVISOR_WATCH_INTERVAL_MS));
      await vi.waitFor(() => expect(result.current.presentation.chipLabel).toBe("ASR 已休眠"));
      expect(result.current.presentation.statusRows.map((row) => row.text)).toEqual(["已休眠", "待侧车恢复后检测", "待侧车恢复后检测", "待侧车恢复后检测"]);

      health = { status: 200, body: engineHealthFixture({ kerno_models_root: "/d/models" }) };
      routeEngine({ asr_supervisor_snapshot: { ...SNAPSHOT, lastTransitionMs: 20 } });
      await act(async () => void vi.advanceTimersByTime(SUPERVISOR_WATCH_INTERVAL_MS));
      await vi.waitFor(() => expect(result.current.presentation.chipLabel).toBe("ASR 就绪"));
    } finally {
      vi.useRealTimers();
    }
  });

  test("a background refresh that fails while the supervisor holds no engine shows the failure", async () => {
    const { result } = await mountReady();
    health = "down";
    routeEngine({ asr_supervisor_snapshot: { ...SNAPSHOT, phase: "degraded", lastErrorCode: "health_lost" } });
    await act(async () => result.current.refreshAsrRuntimeInfo());
    expect(result.current.presentation.chipLabel).toBe("ASR 未连接");
    expect(result.current.presentation.statusRows.find((row) => row.id === "ffmpeg")?.text).toBe("待侧车恢复后检测");
  });

  test("a refresh with the UI touched that fails during a model preparation keeps the previous state", async () => {
    const { result } = await mountReady();
    health = "down";
    modelPrepareActivity.setState(true, true);
    await act(async () => result.current.refreshAsrHealth(true));
    expect(result.current.health).toBe("ok");
  });

  test("a failed shipped-engine launch is appended to the detail", async () => {
    routeEngine({ asr_supervisor_snapshot: { ...SNAPSHOT, phase: "degraded", lastErrorCode: "spawn_failed" } });
    health = "down";
    const { result } = renderHook(() => useAsrBridgeController());
    await act(async () => result.current.refreshAsrHealth(true));
    expect(result.current.displayDetail).toBe("无法连接 http://127.0.0.1:8741/health：connection refused\n\n【安装包内置推理侧车】\n无法启动内置侧车可执行文件。");
    expect(result.current.presentation.errorDetail).toBe(result.current.displayDetail);
  });

  test("the restart is refused during a preparation, otherwise restarts and refreshes", async () => {
    const { result } = await mountReady();
    modelPrepareActivity.setState(true, true);
    await act(async () => result.current.retryBundledAsrSidecar());
    expect(invokeMock.mock.calls.map(([cmd]) => cmd)).not.toContain("retry_bundled_asr_sidecar");
    modelPrepareActivity.setState(false, true);
    routeEngine({ retry_bundled_asr_sidecar: null });
    await act(async () => result.current.retryBundledAsrSidecar());
    expect(invokeMock.mock.calls.map(([cmd]) => cmd)).toContain("retry_bundled_asr_sidecar");
  });
});

describe("soft wake", () => {
  test("a ready engine is not woken; an idle-stopped one is started and polled", async () => {
    routeEngine({ try_start_bundled_asr_sidecar: null });
    expect(await softWakeIdleSidecar()).toEqual({ kind: "skipped", reason: "not_idle" });
    routeEngine({ asr_supervisor_snapshot: { ...SNAPSHOT, phase: "stopped" }, try_start_bundled_asr_sidecar: null });
    expect(await softWakeIdleSidecar()).toEqual({ kind: "woke", healthOk: true });
    expect(invokeMock.mock.calls.map(([cmd]) => cmd)).toContain("try_start_bundled_asr_sidecar");
    routeEngine({ asr_supervisor_snapshot: { ...SNAPSHOT, phase: "stopped" }, try_start_bundled_asr_sidecar: () => Promise.reject("") });
    expect(await softWakeIdleSidecar()).toEqual({ kind: "failed", message: "try_start_bundled_asr_sidecar failed" });
    answerCommands(invokeMock, {});
    expect(await softWakeIdleSidecar()).toEqual({ kind: "skipped", reason: "no_supervisor" });
  });
});

describe("apply the selected model", () => {
  const selection = { selectedHubModelId: "iic/SenseVoiceSmall", catalogStatus: null, recognitionLanguage: "zh", asyncTranscribeCapable: true };
  const commands = () => invokeMock.mock.calls.map(([cmd, args]) => (cmd === "asr_loopback_request" ? `GET ${String(args?.path)}` : cmd));

  test("an engine already on the model only gets the preferences, language first", async () => {
    routeEngine({ set_local_asr_recognition_language_pref: null, set_local_asr_hub_model_pref: null });
    const progress = vi.fn();
    expect(await applyHubModelToSidecar(selection, progress, true)).toEqual({ ok: true, ready: true, message: "侧车已在运行所选模型，无需重启。" });
    expect(commands()).toEqual(["GET /health", "set_local_asr_recognition_language_pref", "set_local_asr_hub_model_pref"]);
    expect(invokeMock).toHaveBeenCalledWith("set_local_asr_hub_model_pref", { hubModelId: engineHealthFixture().funasr_model_id, restartSidecar: false });
    expect(progress).not.toHaveBeenCalled();
  });

  test("another language restarts the shipped engine and waits for it to report the selection", async () => {
    const restart = () => void (health = { status: 200, body: engineHealthFixture() });
    routeEngine({ set_local_asr_recognition_language_pref: null, set_local_asr_hub_model_pref: null, retry_bundled_asr_sidecar: restart });
    health = { status: 200, body: engineHealthFixture({ funasr_language: "en" }) };
    const progress = vi.fn();
    const result = await applyHubModelToSidecar(selection, progress, true);
    expect(result).toEqual({ ok: true, ready: true, message: "侧车已切换为 PocketSphinx 英语模型（en-US），可以开始转写。" });
    expect(progress.mock.calls.map(([text]) => text)).toEqual(["正在保存模型偏好…", "正在重启侧车（约 10–45 秒）…", "正在等待侧车加载 PocketSphinx 英语模型（en-US）…"]);
  });

  test("a failed restart names the failure and where to retry", async () => {
    routeEngine({ set_local_asr_recognition_language_pref: null, set_local_asr_hub_model_pref: null, retry_bundled_asr_sidecar: () => Promise.reject("端口被占用") });
    health = { status: 200, body: engineHealthFixture({ funasr_ready: false }) };
    const result = await applyHubModelToSidecar(selection, () => undefined, true);
    expect(result).toEqual({
      ok: false,
      manualRestart: true,
      message: "侧车重启失败：端口被占用。侧车重启失败。请在「环境 → 本机 ASR」点「重试内置侧车」或「一键准备本机 ASR」；仍失败请完全退出应用后重新打开。",
    });
  });
});

describe("the online settings' epoch", () => {
  test("every save, clear, key check and probe of the online settings moves it, so the chips re-read them", async () => {
    const { result } = await mountReady();
    const before = result.current.sttOnlineRuntimeEpoch;
    act(() => notifySttOnlineRuntimeChanged());
    expect(result.current.sttOnlineRuntimeEpoch).toBe(before + 1);
    act(() => notifySttConnectionVerifiedChanged());
    expect(result.current.sttOnlineRuntimeEpoch).toBe(before + 2);
    act(() => result.current.bumpSttOnlineRuntimeChanged());
    expect(result.current.sttOnlineRuntimeEpoch).toBe(before + 3);
  });
});
