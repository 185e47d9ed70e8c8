import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import { engineHealthFixture } from "../../test/fixtures";
import { answerCommands, SERVE_URL } from "../../test/invokeRoutes";
import { deriveModelMemoryState, fetchAsrHealthCaps, parseAsrHealthJson, parseAsrRootCapabilities, pollLoopbackHealthUntil, postAsrModelUnload } from "./asrHealth";
import { defaultLoopbackTimeoutMs, loopbackFetch, loopbackPort } from "./loopbackFetch";

vi.mock("../../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const ENGINE_HEALTH = engineHealthFixture();

beforeEach(() => jsdom.reconfigure({ url: SERVE_URL }));

// The error a request failed with; a success fails the test.
const rejection = (request: Promise<Response>) =>
  request.then(
    () => {
      throw new Error("expected a failure");
    },
    (error: unknown) => error as Error,
  );
afterEach(() => {
  invokeMock.mockReset();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("time-outs by path", () => {
  test.each([
    ["GET", "/health", 8_000],
    ["get", "/", 8_000],
    ["GET", "/health?probe=1", 15_000],
    ["GET", "/v1/models/prepare-status", 8_000],
    ["GET", "/v1/transcribe/status?job_id=7", 8_000],
    ["GET", "/v1/models/catalog", 15_000],
    ["POST", "/v1/models/prepare/async", 900_000],
    ["POST", "/v1/models/prepare-cancel", 900_000],
    ["POST", "/v1/transcribe/cancel", 60_000],
    ["POST", "/v1/models/unload", 60_000],
  ])("%s %s waits %i ms", (method, path, ms) => {
    expect(defaultLoopbackTimeoutMs(method, path)).toBe(ms);
  });

  test.each([
    ["http://127.0.0.1:8741", 8741],
    ["http://localhost:9000", 9000],
    ["http://[::1]:8123", 8123],
    ["http://127.0.0.1", 8741],
    ["https://127.0.0.1:9000", 8741],
    ["http://example.com:9000", 8741],
  ])("port of %s is %i", (base, port) => {
    expect(loopbackPort(base)).toBe(port);
  });
});

describe("loopbackFetch through the proxy", () => {
  test("sends path with query, upper-cased method, parsed body, port and the default time-out", async () => {
    const seen: Record<string, unknown>[] = [];
    answerCommands(invokeMock, {
      asr_loopback_request: (args) => {
        seen.push(args);
        return { status: 200, body: { job_id: "j1" } };
      },
    });
    const response = await loopbackFetch("http://127.0.0.1:8741/v1/transcribe/cancel?x=1", { method: "post", body: '{"job_id":"j1"}' });
    expect(seen).toEqual([{ path: "/v1/transcribe/cancel?x=1", method: "POST", body: { job_id: "j1" }, port: 8741, timeoutMs: 60_000 }]);
    expect(response.status).toBe(200);
    expect(response.headers.get("content-type")).toBe("application/json");
    expect(await response.json()).toEqual({ job_id: "j1" });
  });

  test("a request's own time-out wins; no body travels as null", async () => {
    const seen: Record<string, unknown>[] = [];
    answerCommands(invokeMock, { asr_loopback_request: (args) => (seen.push(args), { status: 200, body: {} }) });
    await loopbackFetch("http://127.0.0.1:8741/health", { loopbackTimeoutMs: 1234 });
    expect(seen[0]).toMatchObject({ method: "GET", body: null, timeoutMs: 1234 });
  });

  test("refuses a body that is not a string, before asking the proxy", async () => {
    answerCommands(invokeMock, { asr_loopback_request: { status: 200, body: {} } });
    await expect(loopbackFetch("http://127.0.0.1:8741/v1/models/unload", { method: "POST", body: { a: 1 } })).rejects.toThrow(
      "loopbackFetch only supports string JSON bodies",
    );
    expect(invokeMock).not.toHaveBeenCalled();
  });

  test.each([204, 205, 304])("a %i answer gives a response without a body", async (status) => {
    answerCommands(invokeMock, { asr_loopback_request: { status, body: null } });
    const response = await loopbackFetch("http://127.0.0.1:8741/v1/models/unload", { method: "POST", body: "{}" });
    expect(response.status).toBe(status);
    expect(response.body).toBeNull();
  });

  test("an error status is answered, not thrown", async () => {
    answerCommands(invokeMock, { asr_loopback_request: { status: 503, body: { detail: "busy" } } });
    const response = await loopbackFetch("http://127.0.0.1:8741/health");
    expect(response.ok).toBe(false);
    expect(await response.json()).toEqual({ detail: "busy" });
  });

  test("a missing proxy command gets the reinstall hint and keeps the first error as cause", async () => {
    answerCommands(invokeMock, {});
    const failure = await rejection(loopbackFetch("http://127.0.0.1:8741/health"));
    expect(failure.message).toMatch(/^Command asr_loopback_request not found。/);
    expect(failure.cause).toBe("Command asr_loopback_request not found");
  });

  test("other proxy failures keep their message", async () => {
    answerCommands(invokeMock, { asr_loopback_request: () => Promise.reject("engine unreachable") });
    await expect(loopbackFetch("http://127.0.0.1:8741/health")).rejects.toThrow(/^engine unreachable$/);
  });

  test("the front-end time-out and an abort stop only the waiting", async () => {
    vi.useFakeTimers();
    answerCommands(invokeMock, { asr_loopback_request: () => new Promise(() => undefined) });
    const waiting = rejection(loopbackFetch("http://127.0.0.1:8741/health"));
    await vi.advanceTimersByTimeAsync(8_000);
    expect((await waiting).message).toBe("The operation timed out.");

    const controller = new AbortController();
    controller.abort();
    const aborted = await rejection(loopbackFetch("http://127.0.0.1:8741/health", { signal: controller.signal }));
    expect(aborted.name).toBe("AbortError");
    expect(aborted.message).toBe("Aborted");
    expect(invokeMock).toHaveBeenCalledTimes(2);
  });
});

describe("health model", () => {
  test("another service, a failing status or a non-object is not the engine", () => {
    expect(parseAsrHealthJson({ ...ENGINE_HEALTH, service: "other-asr" })).toBeNull();
    expect(parseAsrHealthJson({ ...ENGINE_HEALTH, status: "starting" })).toBeNull();
    expect(parseAsrHealthJson([ENGINE_HEALTH])).toBeNull();
    expect(parseAsrHealthJson(null)).toBeNull();
  });

  test("fields take only their own types", () => {
    const caps = parseAsrHealthJson({
      ...ENGINE_HEALTH,
      transcription_mode: "whisper",
      ffmpeg_ok: "true",
      funasr_ready: 1,
      model_loaded_in_memory: "yes",
      model_memory_matches_config: false,
      funasr_loaded_model_id: 5,
      funasr_language: "fr",
      funasr_device: "cuda",
      funasr_device_source: "manual",
      inference_queue_pending: 3,
      inference_queue_running: "1",
    })!;
    expect(caps.transcription_mode).toBe("stub");
    expect(caps.ffmpeg_ok).toBe(false);
    expect(caps.funasr_ready).toBe(false);
    expect(caps.funasr_import_ok).toBe(false);
    expect("model_loaded_in_memory" in caps).toBe(false);
    expect(caps.model_memory_matches_config).toBe(false);
    expect(caps.funasr_loaded_model_id).toBeNull();
    expect(caps.funasr_language).toBe("zh");
    expect(caps.funasr_device).toBe("cuda");
    expect(caps.funasr_device_source).toBeNull();
    expect(caps.inference_queue_pending).toBe(3);
    expect("inference_queue_running" in caps).toBe(false);
    expect(parseAsrHealthJson({ ...ENGINE_HEALTH, funasr_language: 7 })!.funasr_language).toBeNull();
    expect(parseAsrHealthJson({ ...ENGINE_HEALTH, funasr_language: "yue" })!.funasr_language).toBe("yue");
  });

  test("root flags and memory state", () => {
    expect(parseAsrRootCapabilities({ model_catalog: "/v1/models/catalog", prepare_cancel: "/v1/models/prepare-cancel", transcribe_async: "/v1/transcribe/async" })).toEqual({
      catalog: true,
      puncPrepare: true,
      transcribeAsync: true,
    });
    expect(parseAsrRootCapabilities({ model_catalog: 1, prepare_cancel: "/cancel", transcribe_async: "/v1/transcribe" })).toEqual({
      catalog: false,
      puncPrepare: false,
      transcribeAsync: false,
    });
    expect(parseAsrRootCapabilities("oops")).toEqual({ catalog: false, puncPrepare: false, transcribeAsync: false });
    expect(deriveModelMemoryState({ funasr_loaded_model_id: "  " })).toBe("disk");
    expect(deriveModelMemoryState({ funasr_loaded_model_id: "iic/x" })).toBe("loaded");
  });

  test("a one-shot read answers null for a refused status, another service or a failure", async () => {
    const answers = [{ status: 200, body: ENGINE_HEALTH }, { status: 503, body: ENGINE_HEALTH }, { status: 200, body: { status: "ok", service: "x" } }];
    answerCommands(invokeMock, { asr_loopback_request: () => answers.shift() ?? Promise.reject("down") });
    expect((await fetchAsrHealthCaps())?.funasr_ready).toBe(true);
    expect(await fetchAsrHealthCaps()).toBeNull();
    expect(await fetchAsrHealthCaps()).toBeNull();
    expect(await fetchAsrHealthCaps()).toBeNull();
  });

  test("the poll returns the first answer that satisfies the predicate, else the last read after the deadline", async () => {
    vi.useFakeTimers();
    let reads = 0;
    answerCommands(invokeMock, { asr_loopback_request: () => ({ status: 200, body: { ...ENGINE_HEALTH, funasr_ready: ++reads >= 3 } }) });
    const ready = pollLoopbackHealthUntil(10_000, 1_000);
    await vi.advanceTimersByTimeAsync(2_500);
    expect((await ready)?.funasr_ready).toBe(true);
    expect(reads).toBe(3);

    const never = pollLoopbackHealthUntil(3_000, 1_000, () => false);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(await never).not.toBeNull();
  });

  test("the unload answers its result, or null with a console warning", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const answers: unknown[] = [
      { status: 200, body: { status: "unloaded", funasr_loaded_model_id: null, funasr_model_id: "iic/m" } },
      { status: 500, body: {} },
    ];
    const seen: Record<string, unknown>[] = [];
    answerCommands(invokeMock, { asr_loopback_request: (args) => (seen.push(args), answers.shift() ?? Promise.reject("down")) });
    expect(await postAsrModelUnload()).toEqual({ status: "unloaded", funasr_loaded_model_id: null, funasr_model_id: "iic/m" });
    expect(seen[0]).toMatchObject({ path: "/v1/models/unload", method: "POST", body: {}, timeoutMs: 8_000 });
    expect(await postAsrModelUnload()).toBeNull();
    expect(warn).toHaveBeenLastCalledWith("[asr] model unload failed", 500);
    expect(await postAsrModelUnload()).toBeNull();
    expect(warn.mock.lastCall?.[0]).toBe("[asr] model unload error");
  });
});
