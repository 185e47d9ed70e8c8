import { beforeEach, describe, expect, test, vi } from "vitest";
import type { OllamaDetectResponse } from "../../ipc/postprocessApi";
import { buildLlmEnvPresentation, buildLlmModeToggleTones, type LlmEnvSettingsOverlay } from "./llmEnvPresentation";
import { markLlmConnectionVerified, persistLlmRuntimeConfig } from "./llmRuntimeStorage";

const invoke = vi.hoisted(() => vi.fn());
vi.mock("../../ipc/core", () => ({ invoke }));

beforeEach(() => {
  localStorage.clear();
  invoke.mockReset();
});

const reply = (over: Partial<OllamaDetectResponse>): OllamaDetectResponse => ({ reachable: true, modelCount: 1, hasQwen257b: true, message: "", ...over });
const unreachable = reply({ reachable: false, modelCount: 0, hasQwen257b: false, message: "无法连接 Ollama（连接被拒绝）" });
const local = () => persistLlmRuntimeConfig({ providerId: "ollama", baseUrl: "", model: "" }, { clearApiKeyId: true });
const cloud = (apiKeyId?: string) => persistLlmRuntimeConfig({ providerId: "kimi", baseUrl: "", model: "", ...(apiKeyId ? { apiKeyId } : {}) });

describe("presentation", () => {
  type Row = [string, () => void, OllamaDetectResponse | undefined, boolean, LlmEnvSettingsOverlay | undefined, Record<string, unknown>];
  const rows: Row[] = [
    [
      "local, server not running",
      local,
      unreachable,
      false,
      undefined,
      { mode: "local", tone: "error", chipLabel: "本机 LLM 未连接", bannerDetail: "无法连接 Ollama（连接被拒绝）", blockReason: "无法连接 Ollama（连接被拒绝）", capabilityBadge: "不可用", ok: false },
    ],
    [
      "local, server running without the configured model",
      local,
      reply({ hasConfiguredModel: false, message: "未找到模型 qwen2.5:7b" }),
      false,
      undefined,
      { tone: "warn", chipLabel: "本机 LLM 未就绪", blockReason: "未找到模型 qwen2.5:7b", ok: false },
    ],
    [
      "local, detection running",
      local,
      undefined,
      true,
      undefined,
      { tone: "idle", chipLabel: "本机 LLM 检测中", bannerTitle: "本机 LLM（Ollama）· 检测中", bannerDetail: "正在检测 127.0.0.1:11434…", blockReason: "正在检测本机 Ollama…" },
    ],
    [
      "local, ready but not verified",
      local,
      reply({ hasConfiguredModel: true }),
      false,
      undefined,
      { tone: "warn", chipLabel: "本机 LLM 待验证", bannerTitle: "本机 LLM（Ollama）· 服务就绪", blockReason: "请在「环境 → LLM 配置」探测连接。" },
    ],
    [
      "local, ready and verified",
      () => {
        local();
        markLlmConnectionVerified();
      },
      reply({ hasConfiguredModel: true, message: "Ollama 可用" }),
      false,
      undefined,
      { tone: "ok", chipLabel: "本机 LLM", ok: true, bannerTitle: "本机 LLM（Ollama）· 连接就绪", bannerDetail: "已验证，导出润色可用。", blockReason: undefined, capabilityBadge: "可用" },
    ],
    [
      "cloud, no key id",
      () => cloud(),
      undefined,
      false,
      undefined,
      { mode: "cloud", tone: "error", chipLabel: "云端 LLM 未配置", bannerTitle: "云端 LLM（Kimi（Moonshot））", bannerDetail: "请在「环境 → LLM 配置」选择厂商并保存 API 密钥。", blockReason: "请在「环境 → LLM 配置」选择厂商并保存 API 密钥。" },
    ],
    [
      "cloud, key id gone from the store (settings overlay)",
      () => cloud("default"),
      undefined,
      false,
      { hasLocalKeyRef: true, keychainPresent: false },
      { tone: "error", connectionStatus: "keychain_missing", bannerDetail: "本地未找到密钥，请重新保存。", blockReason: "本地未找到密钥，请重新保存。", capabilityBadge: "密钥异常" },
    ],
    [
      "cloud, key id stored, chip without overlay does not check the store",
      () => cloud("default"),
      undefined,
      false,
      undefined,
      { tone: "warn", chipLabel: "云端 Kimi（Moonshot） 待验证", connectionStatus: "unverified", blockReason: "请在「环境 → LLM 配置」探测连接。" },
    ],
    [
      "cloud, verified",
      () => {
        cloud("default");
        markLlmConnectionVerified();
      },
      undefined,
      false,
      undefined,
      { tone: "ok", ok: true, chipLabel: "云端 Kimi（Moonshot）", bannerTitle: "云端 LLM（Kimi（Moonshot））· 连接就绪", blockReason: undefined, sourceLabel: "云端 Kimi（Moonshot） · moonshot-v1-8k" },
    ],
    [
      "cloud verified, model changed in the form without saving",
      () => {
        cloud("default");
        markLlmConnectionVerified();
      },
      undefined,
      false,
      { hasLocalKeyRef: true, keychainPresent: true, configDraft: { providerId: "kimi", baseUrl: "", model: "moonshot-v1-32k" } },
      { configDraftDirty: true, bannerDetail: "密钥已保存，请探测连接。 连接已改，请保存或探测。", blockReason: "连接已改，请在「环境 → LLM 配置」保存或探测。" },
    ],
  ];
  test.each(rows)("%s", (_name, setup, detect, busy, overlay, expected) => {
    setup();
    expect(buildLlmEnvPresentation(detect, busy, overlay)).toMatchObject(expected);
  });

  test("the switch shows the inactive cloud side from the last-cloud snapshot", () => {
    local();
    expect(buildLlmModeToggleTones(unreachable, false)).toEqual({ local: "error", cloud: "error" });
    cloud("default");
    local();
    // Only one fingerprint is kept: the cloud side has its key id but is no longer verified.
    expect(buildLlmModeToggleTones(reply({ hasConfiguredModel: true }), false)).toEqual({ local: "warn", cloud: "warn" });
  });
});

describe("detection store", () => {
  test("a ready reply for a loopback configuration marks it verified; a failed call is stored unreachable after the minimum wait", async () => {
    const { refreshLlmOllamaDetect, getLlmEnvRuntimeSnapshot, resetLlmEnvRuntimeForTests } = await import("./llmEnvRuntimeStore");
    const { isLlmConnectionVerified } = await import("./llmRuntimeStorage");
    resetLlmEnvRuntimeForTests();
    local();
    invoke.mockResolvedValueOnce(reply({ hasConfiguredModel: true }));
    const first = refreshLlmOllamaDetect();
    expect(refreshLlmOllamaDetect()).toBe(first);
    await first;
    expect(invoke).toHaveBeenCalledWith("ollama_detect_status", { req: { model: "qwen2.5:7b" } });
    expect(isLlmConnectionVerified()).toBe(true);
    expect(getLlmEnvRuntimeSnapshot().connectionVerifiedSeq).toBeGreaterThan(0);

    invoke.mockRejectedValueOnce(new Error("连接被拒绝"));
    const started = Date.now();
    const failed = await refreshLlmOllamaDetect();
    expect(Date.now() - started).toBeGreaterThanOrEqual(380);
    expect(failed).toEqual({ reachable: false, modelCount: 0, hasQwen257b: false, message: "连接被拒绝" });
    expect(getLlmEnvRuntimeSnapshot()).toMatchObject({ ollamaDetect: failed, ollamaDetectBusy: false });
  });
});
