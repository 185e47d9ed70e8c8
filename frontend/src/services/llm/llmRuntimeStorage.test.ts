import { beforeEach, describe, expect, test, vi } from "vitest";
import {
  buildProfilePromptSection,
  clearLlmPromptOverrides,
  mergePromptDraftWithDefaults,
  persistLlmPromptOverrides,
  profilePromptSectionToOverrides,
  readLlmPromptOverridesFromStorage,
  resolveEffectiveLlmPromptOverrides,
} from "./llmPromptStorage";
import {
  isCorruptLlmApiKeyId,
  isLlmConnectionVerified,
  isLlmRuntimeReady,
  isLocalLoopbackLlmConfig,
  isLoopbackHttpUrl,
  llmConfigHint,
  llmRuntimeConnectionFingerprint,
  LLM_CONNECTION_VERIFIED_EVENT,
  markLlmConnectionVerified,
  normalizeLlmApiKeyId,
  persistLlmRuntimeConfig,
  readLastCloudRuntimeConfig,
  readLlmRuntimeConfigFromStorage,
  snapshotLastCloudRuntimeFromStorage,
  tryBuildPostprocessRuntimeBridge,
} from "./llmRuntimeStorage";
import { llmPromptDefaultsFixture as defaults } from "../../test/fixtures";

beforeEach(() => localStorage.clear());


describe("reading the stored configuration", () => {
  test("empty storage reads as DeepSeek with its defaults, no key id and no bridge", () => {
    expect(readLlmRuntimeConfigFromStorage()).toEqual({ providerId: "deepseek", baseUrl: "https://api.deepseek.com/v1", model: "deepseek-chat" });
    expect(tryBuildPostprocessRuntimeBridge()).toBeUndefined();
    expect(isLlmRuntimeReady()).toBe(false);
    expect(llmConfigHint()).toBe("请在「环境 → LLM 配置」选择厂商并保存 API 密钥。");
  });

  test("an unknown preset falls back to DeepSeek; stored values are trimmed", () => {
    localStorage.setItem("kerno.llm.providerId", "azure");
    localStorage.setItem("kerno.llm.model", "  m1  ");
    expect(readLlmRuntimeConfigFromStorage()).toMatchObject({ providerId: "deepseek", model: "m1" });
  });

  test("only the older keys present: copied to the new keys once, the old keys stay", () => {
    localStorage.setItem("kerno.postprocess.providerId", "kimi");
    localStorage.setItem("kerno.postprocess.baseUrl", "https://k.example/v1");
    localStorage.setItem("kerno.postprocess.model", "old-model");
    expect(readLlmRuntimeConfigFromStorage()).toEqual({ providerId: "kimi", baseUrl: "https://k.example/v1", model: "old-model" });
    expect(localStorage.getItem("kerno.llm.providerId")).toBe("kimi");
    expect(localStorage.getItem("kerno.postprocess.providerId")).toBe("kimi");
    // Once the new keys exist the old ones are never read again.
    localStorage.setItem("kerno.llm.model", "new-model");
    localStorage.setItem("kerno.postprocess.model", "changed-old");
    expect(readLlmRuntimeConfigFromStorage().model).toBe("new-model");
  });

  test.each([
    ["sk-abc123", "default"],
    ["Bearer xyz", "default"],
    ["has space", "default"],
    ["x".repeat(49), "default"],
    ["  work_1  ", "work_1"],
  ])("a stored key id %j reads back as %j and is rewritten when repaired", (stored, expected) => {
    localStorage.setItem("kerno.llm.apiKeyId", stored);
    expect(readLlmRuntimeConfigFromStorage().apiKeyId).toBe(expected);
    if (expected === "default") expect(localStorage.getItem("kerno.llm.apiKeyId")).toBe("default");
  });

  test.each([
    ["", false, undefined],
    ["default", false, "default"],
    ["sk-live", true, "default"],
    ["ab-1", true, "default"],
    ["AB-1", false, "AB-1"],
  ])("key id %j corrupt=%s normalised to %j", (id, corrupt, normalised) => {
    expect(isCorruptLlmApiKeyId(id)).toBe(corrupt);
    expect(normalizeLlmApiKeyId(id)).toBe(normalised);
  });
});

describe("loopback detection parses the URL", () => {
  test.each([
    ["http://127.0.0.1:11434/v1", true],
    ["  http://localhost:8080/v1 ", true],
    ["http://LOCALHOST/v1", true],
    ["http://127.0.0.1.evil.example/v1", false],
    ["http://localhost.evil.example/v1", false],
    ["http://localhost@evil.example/v1", false],
    ["http://127.0.0.10/v1", false],
    ["https://127.0.0.1/v1", false],
    ["not a url", false],
  ])("%j → %s", (url, loopback) => {
    expect(isLoopbackHttpUrl(url)).toBe(loopback);
    expect(isLocalLoopbackLlmConfig({ providerId: "openai", baseUrl: url, model: "m" })).toBe(loopback);
  });

  test("a host that only starts like the loopback address is refused on saving", () => {
    expect(() => persistLlmRuntimeConfig({ providerId: "openai", baseUrl: "http://127.0.0.1.evil.example/v1", model: "m" })).toThrow(
      "API 基址须为 https://，或本机 http://127.0.0.1 / localhost（开发）。",
    );
  });
});

describe("persisting and verification", () => {
  test("the fingerprint joins the four fields with U+0000", () => {
    expect(llmRuntimeConnectionFingerprint({ providerId: "kimi", baseUrl: "u", model: "m" })).toBe("kimi\u0000u\u0000m\u0000");
    expect(llmRuntimeConnectionFingerprint({ providerId: "kimi", baseUrl: "u", model: "m", apiKeyId: "k" })).toBe("kimi\u0000u\u0000m\u0000k");
  });

  test("changing only the model clears the verification; saving the same values keeps it", () => {
    const events = vi.fn();
    window.addEventListener(LLM_CONNECTION_VERIFIED_EVENT, events);
    persistLlmRuntimeConfig({ providerId: "kimi", baseUrl: "", model: "", apiKeyId: "default" });
    markLlmConnectionVerified();
    expect(isLlmConnectionVerified()).toBe(true);
    persistLlmRuntimeConfig({ providerId: "kimi", baseUrl: "https://api.moonshot.cn/v1", model: "moonshot-v1-8k" });
    expect(isLlmConnectionVerified()).toBe(true);
    persistLlmRuntimeConfig({ providerId: "kimi", baseUrl: "", model: "moonshot-v1-32k" });
    expect(isLlmConnectionVerified()).toBe(false);
    expect(localStorage.getItem("kerno.llm.connectionVerifiedFingerprint")).toBeNull();
    expect(events.mock.calls.length).toBeGreaterThanOrEqual(3);
    window.removeEventListener(LLM_CONNECTION_VERIFIED_EVENT, events);
  });

  test("clearing the key id removes it and unverifies; a missing id keeps the previous one", () => {
    persistLlmRuntimeConfig({ providerId: "openai", baseUrl: "", model: "", apiKeyId: "sk-pasted" });
    expect(readLlmRuntimeConfigFromStorage().apiKeyId).toBe("default");
    persistLlmRuntimeConfig({ providerId: "openai", baseUrl: "", model: "" });
    expect(readLlmRuntimeConfigFromStorage().apiKeyId).toBe("default");
    markLlmConnectionVerified();
    persistLlmRuntimeConfig({ providerId: "openai", baseUrl: "", model: "" }, { clearApiKeyId: true });
    expect(readLlmRuntimeConfigFromStorage().apiKeyId).toBeUndefined();
    expect(isLlmConnectionVerified()).toBe(false);
  });

  test("a cloud save writes the last-cloud snapshot; a local one never does; switching back restores it", () => {
    persistLlmRuntimeConfig({ providerId: "qwen", baseUrl: "", model: "qwen-max", apiKeyId: "work" });
    persistLlmRuntimeConfig({ providerId: "ollama", baseUrl: "", model: "" }, { clearApiKeyId: true });
    expect(readLastCloudRuntimeConfig()).toEqual({ providerId: "qwen", baseUrl: "https://dashscope.aliyuncs.com/compatible-mode/v1", model: "qwen-max", apiKeyId: "work" });
    snapshotLastCloudRuntimeFromStorage();
    expect(readLastCloudRuntimeConfig().providerId).toBe("qwen");
    persistLlmRuntimeConfig({ providerId: "kimi", baseUrl: "", model: "" }, { clearApiKeyId: true });
    expect(localStorage.getItem("kerno.llm.lastCloudApiKeyId")).toBeNull();
  });
});

describe("the runtime bridge", () => {
  test("a cloud preset edited to a localhost address is loopback: insecure http and the placeholder key", () => {
    persistLlmRuntimeConfig({ providerId: "openai", baseUrl: "http://localhost:9999/v1", model: "gpt-x", apiKeyId: "k1" });
    expect(tryBuildPostprocessRuntimeBridge()).toEqual({ provider: "OpenAI", baseUrl: "http://localhost:9999/v1", model: "gpt-x", allowInsecureHttp: true, apiKey: "zevbup" });
    expect(llmConfigHint()).toBe("请在「环境 → LLM 配置」确认 Ollama 已启动并保存模型。");
  });

  test("a cloud configuration sends its key id and any stored prompt override", () => {
    persistLlmRuntimeConfig({ providerId: "deepseek", baseUrl: "", model: "", apiKeyId: "default" });
    persistLlmPromptOverrides({ stageBSystem: " 自定义 " });
    expect(tryBuildPostprocessRuntimeBridge()).toEqual({
      provider: "DeepSeek",
      baseUrl: "https://api.deepseek.com/v1",
      model: "deepseek-chat",
      apiKeyId: "default",
      promptOverrides: { stageBSystem: "自定义" },
    });
    expect(isLlmRuntimeReady()).toBe(true);
  });
});

describe("prompt overrides", () => {
  test("an export-polish template without {body} cannot be saved and nothing is written", () => {
    expect(() => persistLlmPromptOverrides({ stageBSystem: "x", exportPolishInstructions: "{line_count}{batch_note}{rule_hints}" })).toThrow(
      "导出润色 User 指令缺少占位符：{body}。",
    );
    expect(readLlmPromptOverridesFromStorage()).toEqual({});
  });

  test("effective overrides count only fields that differ from their default", () => {
    expect(resolveEffectiveLlmPromptOverrides({ stageBSystem: " B系统 ", stageBInstructions: "  " }, defaults)).toBeUndefined();
    expect(resolveEffectiveLlmPromptOverrides({ stageBSystem: "新", autoPunctuateSystem: "P系统" }, defaults)).toEqual({ stageBSystem: "新" });
    expect(mergePromptDraftWithDefaults({ exportPolishSystem: " 改 " }, defaults)).toEqual({ ...defaults, exportPolishSystem: "改" });
  });

  test("profile mapping round-trips the non-empty fields; clearing removes all", () => {
    const section = buildProfilePromptSection({ stageBSystem: "a", exportPolishSystem: " ", autoPunctuateInstructions: "c" });
    expect(section).toEqual({ stage_b_system: "a", auto_punctuate_instructions: "c" });
    expect(profilePromptSectionToOverrides(section!)).toEqual({ stageBSystem: "a", autoPunctuateInstructions: "c" });
    expect(buildProfilePromptSection({})).toBeUndefined();
    persistLlmPromptOverrides({ stageBSystem: "a" });
    clearLlmPromptOverrides();
    expect(readLlmPromptOverridesFromStorage()).toEqual({});
  });
});
