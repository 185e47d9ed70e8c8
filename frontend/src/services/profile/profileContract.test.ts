import { afterEach, beforeEach, describe, expect, test } from "vitest";
import type { SettingsProfileV1 } from "../../ipc/profileApi";
import { readGlobalPlaybackRate, readTranscriptFontPx, readWaveformHeightPx, readTabAdvanceLoop } from "../waveform/waveformPrefs";
import { DEFAULT_LOCAL_ASR_HUB_MODEL_ID } from "../asr/localAsrModelCatalog";
import { readStoredOfficeAccentColor } from "../theme/officeTheme";
import { applySettingsProfileV1, buildSettingsProfileV1 } from "./profileContract";
import { readExternalSttOnlineRuntimeConfigFromStorage, readLlmPromptOverridesFromStorage, readLlmRuntimeConfigFromStorage } from "./profileSettingsStores";

beforeEach(() => localStorage.clear());
afterEach(() => {
  document.documentElement.removeAttribute("data-shell-theme");
  document.documentElement.removeAttribute("data-theme");
});

const v2 = (rest: Partial<SettingsProfileV1> = {}): SettingsProfileV1 => ({ version: 2, ...rest });

describe("building a profile", () => {
  test("empty storage gives the default document without optional keys", () => {
    expect(buildSettingsProfileV1()).toEqual({
      version: 2,
      llm: { provider_id: "deepseek", base_url: "https://api.deepseek.com/v1", model: "deepseek-chat" },
      online_stt: { enabled: false, provider_id: "openai", timeout_ms: 600000 },
      editor: {
        tab_advance_loops_segment: false,
        waveform_minimap: true,
        playback_scroll_follow: "center",
        transcript_playback_follow: true,
        global_playback_rate: 1,
        transcript_font_px: 13,
        waveform_height_px: 220,
        shell_theme: "default",
        accent_color: "#c58a43",
      },
      local_asr: { hub_model_id: DEFAULT_LOCAL_ASR_HUB_MODEL_ID, recognition_language: "en" },
    });
  });

  test("blank prompt overrides write no prompt; stored ones are trimmed; a key-like slot becomes default", () => {
    localStorage.setItem("kerno.llm.prompt.stageBSystem", "   ");
    expect(buildSettingsProfileV1().llm.prompt).toBeUndefined();
    localStorage.setItem("kerno.llm.prompt.autoPunctuateSystem", "  标点  ");
    localStorage.setItem("kerno.llm.apiKeyId", "sk-abcdef");
    const { llm } = buildSettingsProfileV1();
    expect(llm.prompt).toEqual({ auto_punctuate_system: "标点" });
    expect(llm.api_key_id).toBe("default");
  });
});

describe("applying a profile", () => {
  test.each([
    [{ transcript_font_px: 50 }, readTranscriptFontPx, 44],
    [{ waveform_height_px: 10 }, readWaveformHeightPx, 56],
    [{ global_playback_rate: 1.1 }, readGlobalPlaybackRate, 1],
    [{ global_playback_rate: 0.875 }, readGlobalPlaybackRate, 0.75],
  ] as const)("editor %j is clamped", (editor, read, expected) => {
    applySettingsProfileV1(v2({ editor }));
    expect(read()).toBe(expected);
  });

  test.each([
    [{ accent_color: "#ABC" }, "#aabbcc"],
    [{ accent_color: "bad", accent_theme: "purple" }, "#3d4f5d"],
    [{ accent_color: "bad", accent_theme: "nope" }, "#123456"],
  ] as const)("accent %j stores %s", (editor, expected) => {
    localStorage.setItem("kerno.office-accent-color.v2", "#123456");
    applySettingsProfileV1(v2({ editor }));
    expect(readStoredOfficeAccentColor()).toBe(expected);
  });

  test("an unsupported version or LLM provider changes nothing", () => {
    const before = JSON.stringify({ ...localStorage });
    expect(() => applySettingsProfileV1({ version: 3, editor: { transcript_font_px: 20 } })).toThrow("仅支持导入 version=1 或 2 的 profile，当前为 3。");
    expect(() => applySettingsProfileV1(v2({ llm: { provider_id: "azure", base_url: "", model: "" }, editor: { transcript_font_px: 20 } }))).toThrow(
      "不支持的 LLM provider：azure",
    );
    expect(JSON.stringify({ ...localStorage })).toBe(before);
  });

  test.each([
    [{ online_stt: { enabled: true, provider_id: "azure", timeout_ms: 1 } }, "不支持的在线 STT provider：azure"],
    [{ online_stt: { enabled: true, provider_id: "custom-proxy", endpoint: "http://10.0.0.5/asr", timeout_ms: 5000 } }, "在线 STT 端点须使用 HTTPS；仅 localhost / 127.0.0.1 / ::1 允许 HTTP。"],
    [{ llm: { provider_id: "kimi", base_url: "", model: "", prompt: { export_polish_instructions: "{body}" } } }, "导出润色 User 指令缺少占位符"],
  ] as const)("a refused section leaves every section as it was: %j", (refused, message) => {
    localStorage.setItem("kerno.p1.transcriptFontPx", "15");
    const before = JSON.stringify({ ...localStorage });
    const profile = v2({ llm: { provider_id: "openai", base_url: "", model: "" }, editor: { transcript_font_px: 20 }, ...refused });
    expect(() => applySettingsProfileV1(profile)).toThrow(message);
    expect(JSON.stringify({ ...localStorage })).toBe(before);
    expect(readLlmRuntimeConfigFromStorage().providerId).toBe("deepseek");
    expect(readTranscriptFontPx()).toBe(15);
  });

  test.each([
    ["another host drops the stored key", "https://attacker.example/v1", undefined],
    ["the same host keeps it", "https://api.deepseek.com/v2", "default"],
  ])("a profile moving the connection: %s", (_name, baseUrl, kept) => {
    localStorage.setItem("kerno.llm.providerId", "deepseek");
    localStorage.setItem("kerno.llm.baseUrl", "https://api.deepseek.com/v1");
    localStorage.setItem("kerno.llm.apiKeyId", "default");
    applySettingsProfileV1(v2({ llm: { provider_id: "deepseek", base_url: baseUrl, model: "m", api_key_id: "default" } }));
    expect(readLlmRuntimeConfigFromStorage()).toEqual({ providerId: "deepseek", baseUrl, model: "m", ...(kept ? { apiKeyId: kept } : {}) });
    expect(localStorage.getItem("kerno.llm.apiKeyId")).toBe(kept ?? null);
  });

  test.each([
    ["the same provider keeps the key", "deepgram", undefined, "deepgram", undefined, "profile-slot"],
    ["another provider drops it", "deepgram", undefined, "openai", undefined, undefined],
    ["a custom endpoint on the same host keeps it", "custom-proxy", "https://gw.example.com/a", "custom-proxy", "https://gw.example.com/b", "profile-slot"],
    ["a custom endpoint on another host drops it", "custom-proxy", "https://gw.example.com/a", "custom-proxy", "https://attacker.example/a", undefined],
    ["a custom endpoint on another port drops it", "custom-proxy", "https://gw.example.com/a", "custom-proxy", "https://gw.example.com:8443/a", undefined],
    ["a built-in provider moved to a custom endpoint drops it", "openai", undefined, "custom-proxy", "http://127.0.0.1:9000/asr", undefined],
  ])("an online profile: %s", (_name, fromProvider, fromEndpoint, toProvider, toEndpoint, kept) => {
    localStorage.setItem("kerno.stt.online.selectedProviderId", fromProvider);
    if (fromEndpoint) localStorage.setItem("kerno.stt.online.endpoint", fromEndpoint);
    localStorage.setItem("kerno.stt.online.apiKeyId", "stt-slot");
    applySettingsProfileV1(
      v2({ online_stt: { enabled: true, provider_id: toProvider, ...(toEndpoint ? { endpoint: toEndpoint } : {}), api_key_id: "profile-slot", timeout_ms: 60000 } }),
    );
    const applied = readExternalSttOnlineRuntimeConfigFromStorage();
    expect([applied.selectedProviderId, applied.endpoint]).toEqual([toProvider, toEndpoint]);
    expect(localStorage.getItem("kerno.stt.online.apiKeyId")).toBe(kept ?? null);
  });

  test("an empty prompt object removes every override; a bad polish template is refused", () => {
    localStorage.setItem("kerno.llm.prompt.stageBSystem", "x");
    applySettingsProfileV1(v2({ llm: { provider_id: "deepseek", base_url: "", model: "", prompt: {} } }));
    expect(readLlmPromptOverridesFromStorage()).toEqual({});
    expect(() =>
      applySettingsProfileV1(v2({ llm: { provider_id: "deepseek", base_url: "", model: "", prompt: { export_polish_instructions: "{body} {line_count}" } } })),
    ).toThrow("导出润色 User 指令缺少占位符：{batch_note}、{rule_hints}。");
  });

  test("a plain-http remote base URL and endpoint are refused", () => {
    expect(() => applySettingsProfileV1(v2({ llm: { provider_id: "openai", base_url: "http://example.com/v1", model: "m" } }))).toThrow(
      "API 基址须为 https://，或本机 http://127.0.0.1 / localhost（开发）。",
    );
    expect(() =>
      applySettingsProfileV1(v2({ online_stt: { enabled: true, provider_id: "custom-proxy", endpoint: "http://10.0.0.5/asr", timeout_ms: 5000 } })),
    ).toThrow("在线 STT 端点须使用 HTTPS；仅 localhost / 127.0.0.1 / ::1 允许 HTTP。");
  });

  test("key slots stay when the document names none; timeouts are clamped", () => {
    localStorage.setItem("kerno.llm.baseUrl", "https://api.moonshot.cn/v1");
    localStorage.setItem("kerno.llm.apiKeyId", "work");
    localStorage.setItem("kerno.stt.online.selectedProviderId", "deepgram");
    localStorage.setItem("kerno.stt.online.apiKeyId", "stt-slot");
    applySettingsProfileV1(
      v2({ llm: { provider_id: "kimi", base_url: "", model: "" }, online_stt: { enabled: true, provider_id: "deepgram", timeout_ms: 1000 } }),
    );
    expect(readLlmRuntimeConfigFromStorage()).toEqual({ providerId: "kimi", baseUrl: "https://api.moonshot.cn/v1", model: "moonshot-v1-8k", apiKeyId: "work" });
    expect(readExternalSttOnlineRuntimeConfigFromStorage()).toMatchObject({ enabled: true, selectedProviderId: "deepgram", apiKeyId: "stt-slot", timeoutMs: 3000 });
  });

  test("a version 1 document ignores its editor and local engine sections", () => {
    applySettingsProfileV1({ version: 1, editor: { tab_advance_loops_segment: true }, local_asr: { recognition_language: "en" } });
    expect(readTabAdvanceLoop()).toBe(false);
    expect(localStorage.getItem("kerno.localAsr.recognitionLanguage")).toBeNull();
  });

  test("a built document applied to empty storage builds the same document again", () => {
    localStorage.setItem("kerno.p1.transcriptFontPx", "18");
    localStorage.setItem("kerno.office-shell-theme.v1", "black");
    localStorage.setItem("kerno.localAsr.recognitionLanguage", "ja");
    const built = buildSettingsProfileV1();
    localStorage.clear();
    applySettingsProfileV1(built);
    expect(buildSettingsProfileV1()).toEqual(built);
    expect(document.documentElement.getAttribute("data-shell-theme")).toBe("black");
  });
});
