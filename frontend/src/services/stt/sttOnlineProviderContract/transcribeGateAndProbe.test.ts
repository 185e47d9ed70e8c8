import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../../ipc/core";
import { answerCommands, BROWSER_URL } from "../../../test/invokeRoutes";
import { resetOnlineSttState } from "../../../test/onlineStt";
import {
  capSttOnlineProbeTimeoutMs,
  formatSttProbeFailureMessage,
  glossaryBiasPreflightLineForProviderId,
  isAllowedSttOnlineEndpoint,
  isOnlineTranscribeReady,
  markSttConnectionVerified,
  normalizeExternalSttOnlineRuntimeConfig,
  persistExternalSttOnlineRuntimeConfig,
  probeExternalSttOnlineHealth,
  resolveOnlineTranscribeBlock,
  tryBuildOnlineTranscribeBridgePayload,
  type ExternalSttOnlineRuntimeConfigInput,
} from "./index";

vi.mock("../../../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../../../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

beforeEach(() => {
  resetOnlineSttState();
});
afterEach(() => invokeMock.mockReset());

test.each([
  ["https://192.168.1.10/v1/t", false],
  ["https://172.20.0.5/v1/t", false],
  ["https://10.1.2.3/v1/t", false],
  ["https://169.254.169.254/latest", false],
  ["https://169.254.10.1/x", false],
  ["https://metadata.google.internal/x", false],
  ["https://0.0.0.0/x", false],
  ["https://172.32.0.5/v1/t", true],
  ["http://localhost:8123/v1/t", true],
  ["http://127.0.0.1:9/x", true],
  ["https://[::1]:8443/x", true],
  ["http://[::1]:8443/x", true],
  ["http://gw.example.com/x", false],
  ["ftp://gw.example.com/x", false],
  ["not a url", false],
  ["https://gw.example.com/x", true],
])("the endpoint %s is allowed: %s", (url, allowed) => {
  expect(isAllowedSttOnlineEndpoint(url)).toBe(allowed);
});

// Stored, verified settings of a provider.
function verified(record: ExternalSttOnlineRuntimeConfigInput & { selectedProviderId: string }) {
  const saved = persistExternalSttOnlineRuntimeConfig({ enabled: true, timeoutMs: 60_000, ...record });
  markSttConnectionVerified(saved);
}

describe("bridge payload and block sentence", () => {
  test("OpenAI: preset URL, the key by its id, seconds and adapter, nothing else", () => {
    verified({ selectedProviderId: "openai", apiKeyId: "default", timeoutMs: 45_400 });
    expect(isOnlineTranscribeReady()).toBe(true);
    expect(resolveOnlineTranscribeBlock()).toBeNull();
    expect(tryBuildOnlineTranscribeBridgePayload()).toEqual({
      transcribeUrl: "https://api.openai.com/v1/audio/transcriptions",
      timeoutSec: 45,
      nativeAdapter: "openaiAudio",
      apiKeyId: "default",
    });
  });

  test.each([
    [3000, 30],
    [600_000, 600],
  ])("a stored time-out of %i ms sends %i s", (ms, sec) => {
    verified({ selectedProviderId: "deepgram", apiKeyId: "default", timeoutMs: ms });
    expect(tryBuildOnlineTranscribeBridgePayload()).toMatchObject({ timeoutSec: sec, apiKeyId: "default", nativeAdapter: "deepgramListen" });
  });

  test("iFlytek: AppID, accent and both secrets by their ids; without the secret id no payload", () => {
    const record = { selectedProviderId: "iflytek-speed-asr", appKey: "app-9", apiKeyId: "iflytek-api-key", apiSecretId: "iflytek-api-secret" };
    verified(record);
    expect(tryBuildOnlineTranscribeBridgePayload()).toEqual({
      transcribeUrl: "https://ost-api.xfyun.cn/v2/ost/pro_create",
      timeoutSec: 60,
      nativeAdapter: "xunfeiSpeedAsr",
      appKey: "app-9",
      accent: "mandarin",
      apiKeyId: "iflytek-api-key",
      apiSecretId: "iflytek-api-secret",
    });
    persistExternalSttOnlineRuntimeConfig({ enabled: true, timeoutMs: 60_000, ...record }, { clearApiSecretId: true });
    expect(tryBuildOnlineTranscribeBridgePayload()).toBeNull();
  });

  test("the custom proxy sends its own endpoint without an adapter", () => {
    verified({ selectedProviderId: "custom-proxy", endpoint: "https://gw.example.com/v1/transcribe", apiKeyId: "default" });
    expect(tryBuildOnlineTranscribeBridgePayload()).toEqual({ transcribeUrl: "https://gw.example.com/v1/transcribe", timeoutSec: 60, apiKeyId: "default" });
  });

  test.each([
    ["no key saved", () => persistExternalSttOnlineRuntimeConfig({ enabled: true, selectedProviderId: "openai", timeoutMs: 60_000 }), "在线 STT：请到「环境 → 在线 STT」保存密钥。", false],
    [
      "no iFlytek key saved",
      () => persistExternalSttOnlineRuntimeConfig({ enabled: true, selectedProviderId: "iflytek-speed-asr", timeoutMs: 60_000 }),
      "在线 STT：请到「环境 → 在线 STT」填写 AppID、APISecret、APIKey 并保存。",
      false,
    ],
    [
      "saved but never probed",
      () => persistExternalSttOnlineRuntimeConfig({ enabled: true, selectedProviderId: "openai", apiKeyId: "default", timeoutMs: 60_000 }),
      "在线 STT：请到「环境 → 在线 STT」探测连接。",
      false,
    ],
  ])("%s blocks with its sentence", (_name, arrange, sentence, ready) => {
    arrange();
    expect(isOnlineTranscribeReady()).toBe(ready);
    expect(resolveOnlineTranscribeBlock()).toBe(sentence);
  });
});

describe("connection probe", () => {
  const record = (input: ExternalSttOnlineRuntimeConfigInput) => normalizeExternalSttOnlineRuntimeConfig({ enabled: true, timeoutMs: 60_000, ...input });
  // The key store holds `ids`; the page never reads a stored key back.
  const storeHolds = (ids: string[], routes: Record<string, (args: Record<string, any>) => unknown> = {}) => {
    answerCommands(invokeMock, { stt_has_stored_api_key: (args) => ids.includes(args.req.apiKeyId), ...routes });
  };

  test.each([
    ["deepgram", "https://api.deepgram.com/v1/projects", { header: "authorization", scheme: "Token" }],
    ["openai", "https://api.openai.com/v1/models", { header: "authorization", scheme: "Bearer" }],
    ["assemblyai", "https://api.assemblyai.com/v2/transcript", { header: "authorization" }],
    ["dashscope-asr", "https://dashscope.aliyuncs.com/compatible-mode/v1/models", { header: "authorization", scheme: "Bearer" }],
  ])("%s is probed at %s with the stored key named, not sent", async (id, url, keyHeader) => {
    let probe: Record<string, any> = {};
    storeHolds(["default"], { stt_probe_online_health: (args) => ((probe = args.req), { state: "unauthorized", available: false, status: 401 }) });
    const result = await probeExternalSttOnlineHealth({ runtimeConfig: record({ selectedProviderId: id, timeoutMs: 500_000, apiKeyId: "default" }) });
    expect(probe).toEqual({ url, headers: { accept: "application/json" }, timeoutMs: 120_000, storedKey: { apiKeyId: "default", ...keyHeader } });
    expect(formatSttProbeFailureMessage(result)).toBe("密钥被拒绝");
    expect(invokeMock.mock.calls.map(([cmd]) => cmd)).not.toContain("stt_read_api_key");
  });

  test("settled without a probe: no endpoint, no AppID, no secret, no key, refused endpoint, outside the shell", async () => {
    storeHolds(["default", "iflytek-api-key"]);
    const probe = (input: ExternalSttOnlineRuntimeConfigInput) => probeExternalSttOnlineHealth({ runtimeConfig: record(input) });
    expect(await probe({ selectedProviderId: "custom-proxy" })).toEqual({ state: "unconfigured", available: false, message: "未配置在线 STT URL，或所选厂商不支持无 URL 探测。" });
    expect((await probe({ selectedProviderId: "iflytek-speed-asr" })).message).toBe("请填写AppID。");
    expect((await probe({ selectedProviderId: "iflytek-speed-asr", appKey: "a" })).message).toBe("请填写 APISecret。");
    const refused = await probeExternalSttOnlineHealth({ runtimeConfig: { ...record({ selectedProviderId: "custom-proxy" }), endpoint: "http://gw.example.com/x" } });
    expect(refused).toMatchObject({ state: "unconfigured", endpoint: "http://gw.example.com/x", message: "在线 STT 端点须使用 HTTPS；仅 localhost / 127.0.0.1 / ::1 允许 HTTP。" });
    jsdom.reconfigure({ url: BROWSER_URL });
    expect(await probe({ selectedProviderId: "openai" })).toMatchObject({ state: "unknown-error", message: "在线 STT 探测须在桌面环境中运行。" });
    storeHolds([]);
    expect(await probe({ selectedProviderId: "openai" })).toMatchObject({ state: "unconfigured", endpoint: "https://api.openai.com/v1/audio/transcriptions", message: "请填写并保存 API 密钥。" });
    expect(invokeMock.mock.calls.map(([cmd]) => cmd).filter((cmd) => cmd !== "stt_has_stored_api_key")).toEqual([]);
  });

  test("iFlytek credentials go to the credential probe by their ids with the capped time-out", async () => {
    let req: Record<string, any> = {};
    storeHolds(["iflytek-api-key", "iflytek-api-secret"], { stt_probe_xunfei_credentials: (args) => ((req = args.req), { state: "available", available: true }) });
    persistExternalSttOnlineRuntimeConfig({ enabled: true, selectedProviderId: "iflytek-speed-asr", timeoutMs: 600_000 });
    await probeExternalSttOnlineHealth({ runtimeConfig: record({ selectedProviderId: "iflytek-speed-asr", appKey: " app ", timeoutMs: 2000 }) });
    expect(req).toEqual({ appId: "app", apiKey: "", apiSecret: "", timeoutMs: 3000, apiKeyId: "iflytek-api-key", apiSecretId: "iflytek-api-secret" });
  });

  test.each([
    [{ state: "timeout", message: "  " }, "探测超时"],
    [{ state: "weird" }, "在线 STT 连接探测失败，请检查网络与配置后重试。"],
    [{ state: "http-error", message: "HTTP 502" }, "HTTP 502"],
  ])("the failure sentence of %j is %s", (result, sentence) => {
    expect(formatSttProbeFailureMessage(result)).toBe(sentence);
  });

  test.each([
    [0, 120_000],
    [Number.NaN, 120_000],
    [1000, 3000],
    [200_000, 120_000],
  ])("probe time-out %d ms is capped to %d", (ms, capped) => {
    expect(capSttOnlineProbeTimeoutMs(ms)).toBe(capped);
  });
});

test.each([
  ["openai", "在线 OpenAI：术语写入转写提示词。"],
  ["iflytek-speed-asr", "在线讯飞极速大模型：术语将作为转写热词提交。"],
  ["acme", "「acme」不支持术语表；专名可能听错，可手改或换支持引擎。"],
])("the glossary line for %s", (id, line) => {
  expect(glossaryBiasPreflightLineForProviderId(id)).toBe(line);
});
