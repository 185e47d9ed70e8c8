import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../../ipc/core";
import { answerCommands } from "../../../test/invokeRoutes";
import { resetOnlineSttState } from "../../../test/onlineStt";
import {
  ensureSttOnlineApiKeyForSession,
  isSttConnectionVerified,
  markSttConnectionVerified,
  onlineTranscribeProviderShortLabel,
  persistExternalSttOnlineRuntimeConfig,
  readExternalSttOnlineRuntimeConfigFromStorage,
  getSttOnlineApiKeyFromMemory,
  STT_CONNECTION_VERIFIED_EVENT,
  STT_ONLINE_PROVIDER_STORAGE_KEYS as KEYS,
  switchSttOnlineProviderActive,
} from "./index";

vi.mock("../../../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../../../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

beforeEach(() => {
  resetOnlineSttState();
});
afterEach(() => invokeMock.mockReset());

const store = (entries: Record<string, string>) => Object.entries(entries).forEach(([k, v]) => localStorage.setItem(k, v));

describe("reading stored settings", () => {
  test("a removed provider id reads as DashScope, is written back and clears the verified mark", () => {
    store({ [KEYS.selectedProviderId]: "tencent-asr", [KEYS.connectionVerifiedFingerprint]: "old" });
    const events: string[] = [];
    window.addEventListener(STT_CONNECTION_VERIFIED_EVENT, () => events.push("verified"), { once: true });
    expect(readExternalSttOnlineRuntimeConfigFromStorage().selectedProviderId).toBe("dashscope-asr");
    expect(localStorage.getItem(KEYS.selectedProviderId)).toBe("dashscope-asr");
    expect(localStorage.getItem(KEYS.connectionVerifiedFingerprint)).toBeNull();
    expect(events).toEqual(["verified"]);
  });

  test("an unknown provider reads as OpenAI with 30 s; nothing stored reads as OpenAI with its 600 s", () => {
    store({ [KEYS.selectedProviderId]: "acme-stt" });
    expect(readExternalSttOnlineRuntimeConfigFromStorage()).toMatchObject({ selectedProviderId: "openai", timeoutMs: 30_000, enabled: false });
    localStorage.clear();
    expect(readExternalSttOnlineRuntimeConfigFromStorage()).toMatchObject({ selectedProviderId: "openai", timeoutMs: 600_000 });
  });

  test("a key id that is a secret becomes default on disk; for iFlytek default is then dropped as stale", () => {
    store({ [KEYS.selectedProviderId]: "openai", [KEYS.apiKeyId]: "sk-live-123" });
    expect(readExternalSttOnlineRuntimeConfigFromStorage().apiKeyId).toBe("default");
    expect(localStorage.getItem(KEYS.apiKeyId)).toBe("default");
    store({ [KEYS.selectedProviderId]: "iflytek-speed-asr", [KEYS.apiKeyId]: "sk-live-123", [KEYS.connectionVerifiedFingerprint]: "x" });
    const c = readExternalSttOnlineRuntimeConfigFromStorage();
    expect(c.apiKeyId).toBeUndefined();
    expect(localStorage.getItem(KEYS.apiKeyId)).toBeNull();
    expect(localStorage.getItem(KEYS.connectionVerifiedFingerprint)).toBeNull();
    expect(c.accent).toBe("mandarin");
  });

  test.each([
    ["abc", 600_000],
    ["0", 600_000],
    ["-5", 600_000],
    ["1000", 3000],
    ["900000", 600_000],
    ["45400", 45_400],
  ])("a stored time-out %j reads as %i ms", (raw, ms) => {
    store({ [KEYS.selectedProviderId]: "openai", [KEYS.timeoutMs]: raw });
    expect(readExternalSttOnlineRuntimeConfigFromStorage().timeoutMs).toBe(ms);
  });

  test("an endpoint is kept only for an allowed custom proxy; the AppID is cut to 512 characters", () => {
    store({ [KEYS.selectedProviderId]: "openai", [KEYS.endpoint]: "https://gw.example.com/t" });
    expect(readExternalSttOnlineRuntimeConfigFromStorage().endpoint).toBeUndefined();
    store({ [KEYS.selectedProviderId]: "custom-proxy" });
    expect(readExternalSttOnlineRuntimeConfigFromStorage().endpoint).toBe("https://gw.example.com/t");
    store({ [KEYS.endpoint]: "https://192.168.1.10/t" });
    expect(readExternalSttOnlineRuntimeConfigFromStorage().endpoint).toBeUndefined();
    expect(() => persistExternalSttOnlineRuntimeConfig({ enabled: true, selectedProviderId: "custom-proxy", endpoint: "http://gw.example.com/t", timeoutMs: 60_000 })).toThrow(
      "在线 STT 端点须使用 HTTPS；仅 localhost / 127.0.0.1 / ::1 允许 HTTP。",
    );
    expect(localStorage.getItem(KEYS.endpoint)).toBe("https://192.168.1.10/t");
    store({ [KEYS.selectedProviderId]: "iflytek-speed-asr", [KEYS.appKey]: "a".repeat(600) });
    expect(readExternalSttOnlineRuntimeConfigFromStorage().appKey).toHaveLength(512);
  });
});

describe("persisting and switching", () => {
  test("changing only the time-out of verified settings clears the mark and says so", () => {
    const saved = persistExternalSttOnlineRuntimeConfig({ enabled: true, selectedProviderId: "openai", apiKeyId: "default", timeoutMs: 60_000 });
    markSttConnectionVerified(saved);
    expect(isSttConnectionVerified(saved)).toBe(true);
    const events: string[] = [];
    window.addEventListener(STT_CONNECTION_VERIFIED_EVENT, () => events.push("verified"), { once: true });
    const same = persistExternalSttOnlineRuntimeConfig({ ...saved });
    expect(isSttConnectionVerified(same)).toBe(true);
    expect(events).toEqual([]);
    const changed = persistExternalSttOnlineRuntimeConfig({ ...saved, timeoutMs: 90_000 });
    expect(events).toEqual(["verified"]);
    expect(isSttConnectionVerified(changed)).toBe(false);
    expect(localStorage.getItem(KEYS.enabled)).toBe("true");
    expect(localStorage.getItem(KEYS.timeoutMs)).toBe("90000");
  });

  test("switching OpenAI -> iFlytek -> OpenAI brings back each provider's settings and the verified mark", () => {
    const openai = persistExternalSttOnlineRuntimeConfig({ enabled: true, selectedProviderId: "openai", apiKeyId: "default", timeoutMs: 45_000 });
    markSttConnectionVerified(openai);
    const iflytek = switchSttOnlineProviderActive("openai", "iflytek-speed-asr", openai);
    expect(iflytek).toMatchObject({ selectedProviderId: "iflytek-speed-asr", timeoutMs: 600_000, enabled: true });
    expect(iflytek.apiKeyId).toBeUndefined();
    expect(localStorage.getItem(KEYS.connectionVerifiedFingerprint)).toBeNull();
    const typed = { ...iflytek, appKey: "app-1", apiKeyId: "iflytek-api-key", apiSecretId: "iflytek-api-secret", timeoutMs: 120_000 };
    const back = switchSttOnlineProviderActive("iflytek-speed-asr", "openai", typed);
    expect(back).toMatchObject({ selectedProviderId: "openai", apiKeyId: "default", timeoutMs: 45_000 });
    expect(isSttConnectionVerified(back)).toBe(true);
    const again = switchSttOnlineProviderActive("openai", "iflytek-speed-asr", back);
    expect(again).toMatchObject({ appKey: "app-1", apiKeyId: "iflytek-api-key", apiSecretId: "iflytek-api-secret", timeoutMs: 120_000, accent: "mandarin" });
    expect(localStorage.getItem(KEYS.connectionVerifiedFingerprint)).toBeNull();
    expect(localStorage.getItem(KEYS.apiSecretId)).toBe("iflytek-api-secret");
  });

  test("an unparsable profile map reads as empty and is replaced by the next snapshot", () => {
    store({ [KEYS.providerProfiles]: "[1,2]", [KEYS.selectedProviderId]: "deepgram", [KEYS.timeoutMs]: "50000" });
    persistExternalSttOnlineRuntimeConfig({ enabled: true, selectedProviderId: "deepgram", timeoutMs: 50_000 });
    expect(JSON.parse(localStorage.getItem(KEYS.providerProfiles)!)).toEqual({ deepgram: { timeoutMs: 50_000 } });
  });
});

test("two simultaneous key checks make one stt_has_stored_api_key call and keep the key out of the page", async () => {
  store({ [KEYS.apiKeyId]: "default" });
  let calls = 0;
  answerCommands(invokeMock, { stt_has_stored_api_key: () => (calls++, true) });
  expect(await Promise.all([ensureSttOnlineApiKeyForSession(), ensureSttOnlineApiKeyForSession()])).toEqual([true, true]);
  expect(calls).toBe(1);
  expect(getSttOnlineApiKeyFromMemory()).toBeUndefined();
  answerCommands(invokeMock, { stt_has_stored_api_key: () => Promise.reject(new Error("boom")) });
  expect(await ensureSttOnlineApiKeyForSession()).toBe(false);
});

test.each([
  ["dashscope-asr", "百炼"],
  ["iflytek-speed-asr", "讯飞极速大模型"],
  ["custom-proxy", "自定义代理"],
  ["openai", "OpenAI"],
  ["nope", "云端"],
])("the short label of %s is %s", (id, label) => {
  expect(onlineTranscribeProviderShortLabel(id)).toBe(label);
});
