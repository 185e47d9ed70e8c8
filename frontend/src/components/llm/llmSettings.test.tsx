import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import { resetLlmEnvRuntimeForTests } from "../../services/llm/llmEnvRuntimeStore";
import { isLlmConnectionVerified, readLlmRuntimeConfigFromStorage } from "../../services/llm/llmRuntimeStorage";
import { getActivityFeedSnapshot } from "../../services/ui/activityFeed";
import { dismissToast, getToastSnapshot } from "../../services/ui/toast";
import { answerCommands, SERVE_URL, type CommandRoute } from "../../test/invokeRoutes";
import { EnvLlmConfigPanel } from "./EnvLlmConfigPanel";
import { llmPromptDefaultsFixture as defaults } from "../../test/fixtures";

vi.mock("../../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);


let keys: Map<string, string>;
const routes = (over: Record<string, CommandRoute> = {}): Record<string, CommandRoute> => ({
  get_llm_prompt_defaults: defaults,
  llm_has_stored_api_key: ({ req }) => keys.has(req.apiKeyId ?? "default"),
  llm_save_api_key: ({ req }) => {
    keys.set(req.apiKeyId, req.apiKey);
    return req.apiKeyId;
  },
  llm_delete_api_key: ({ req }) => void keys.delete(req.apiKeyId),
  llm_migrate_legacy_api_key: ({ req }) => {
    const key = keys.get(req.legacyApiKeyId);
    if (key === undefined) return false;
    keys.delete(req.legacyApiKeyId);
    keys.set("default", key);
    return true;
  },
  llm_probe_connection: { ok: true, message: "模型与 API Key 可用。", latency_ms: 12, endpoint: "x" },
  ollama_detect_status: { reachable: false, modelCount: 0, hasQwen257b: false, message: "无法连接 Ollama" },
  ...over,
});

const lastToast = () => getToastSnapshot()[0]?.message;
const banner = () => screen.getByRole("status", { name: "LLM 状态" });

beforeEach(() => {
  jsdom.reconfigure({ url: SERVE_URL });
  localStorage.clear();
  keys = new Map();
  resetLlmEnvRuntimeForTests();
});
afterEach(() => {
  invokeMock.mockReset();
  dismissToast();
});

describe("the LLM settings page", () => {
  test("first start: cloud mode, DeepSeek, no key; saving a typed key stores it under default and probes with it", async () => {
    answerCommands(invokeMock, routes());
    render(<EnvLlmConfigPanel />);
    await screen.findByText("未保存密钥。");
    expect(within(banner()).getByRole("heading").textContent).toBe("云端 LLM（DeepSeek）");
    expect(banner()).toHaveTextContent("请在「环境 → LLM 配置」选择厂商并保存 API 密钥。");
    expect(screen.getByRole("button", { name: "DeepSeek" })).toHaveAttribute("aria-pressed", "true");

    fireEvent.change(screen.getByLabelText("API 密钥"), { target: { value: "sk-typed" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "保存配置" })));
    await waitFor(() => expect(lastToast()).toBe("模型与 API Key 可用。（约 12 ms）"));
    expect(keys.get("default")).toBe("sk-typed");
    const saved = invokeMock.mock.calls.find(([cmd]) => cmd === "llm_save_api_key")!;
    expect(saved[1]).toEqual({ req: { apiKeyId: "default", apiKey: "sk-typed", baseUrl: "https://api.deepseek.com/v1" } });
    expect(readLlmRuntimeConfigFromStorage()).toMatchObject({ providerId: "deepseek", apiKeyId: "default" });
    const probe = invokeMock.mock.calls.find(([cmd]) => cmd === "llm_probe_connection")!;
    expect(probe[1]).toEqual({ req: { runtime: { provider: "DeepSeek", baseUrl: "https://api.deepseek.com/v1", model: "deepseek-chat", apiKeyId: "default" } } });
    expect(isLlmConnectionVerified()).toBe(true);
    await screen.findByText("已保存（default）；留空即用。");
    expect(screen.getByLabelText("API 密钥")).toHaveValue("•".repeat(24));
    expect(JSON.stringify({ ...localStorage })).not.toContain("sk-typed");
  });

  test("switching to the local server and back restores the cloud preset, URL, model and key id", async () => {
    keys.set("work", "k");
    localStorage.setItem("kerno.llm.providerId", "kimi");
    localStorage.setItem("kerno.llm.model", "moonshot-v1-32k");
    localStorage.setItem("kerno.llm.apiKeyId", "work");
    answerCommands(invokeMock, routes());
    render(<EnvLlmConfigPanel />);
    await screen.findByText("已保存（work）；留空即用。");
    await act(async () => fireEvent.click(screen.getByRole("radio", { name: /^本机 Ollama/ })));
    expect(lastToast()).toBe("已切换 Ollama，请探测连接。");
    expect(readLlmRuntimeConfigFromStorage()).toEqual({ providerId: "ollama", baseUrl: "http://127.0.0.1:11434/v1", model: "qwen2.5:7b" });
    expect(screen.getByText("本机 Ollama 不需要 API 密钥。模型 ID 须与 ollama list 一致（推荐 qwen2.5:7b）。")).toBeInTheDocument();
    await waitFor(() => expect(banner()).toHaveTextContent("无法连接 Ollama"));
    await act(async () => fireEvent.click(screen.getByRole("radio", { name: /^云端 API/ })));
    expect(lastToast()).toBe("已切换到 Kimi（Moonshot），请探测连接。");
    expect(readLlmRuntimeConfigFromStorage()).toEqual({ providerId: "kimi", baseUrl: "https://api.moonshot.cn/v1", model: "moonshot-v1-32k", apiKeyId: "work" });
  });

  test.each([
    ["no server", { reachable: false, modelCount: 0, hasQwen257b: false, message: "" }, "Ollama 不可达，请确认本机服务已启动。"],
    ["a server with the model", { reachable: true, modelCount: 1, hasQwen257b: true, message: "Ollama 可用（1 个模型）" }, "Ollama 可用（1 个模型）"],
  ] as const)("saving the local server reports its detection: %s", async (_name, detected, expected) => {
    localStorage.setItem("kerno.llm.providerId", "ollama");
    answerCommands(invokeMock, routes({ ollama_detect_status: detected }));
    render(<EnvLlmConfigPanel />);
    await screen.findByText("本机 Ollama 不需要 API 密钥。模型 ID 须与 ollama list 一致（推荐 qwen2.5:7b）。");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "保存配置" })));
    await waitFor(() => expect(lastToast()).toBe(expected));
    expect(getToastSnapshot()[0]?.variant).toBe(detected.reachable ? "success" : "error");
    expect(getActivityFeedSnapshot().slice(0, 2).map((item) => item.message)).toEqual([expected, "已保存，正在探测连接…"]);
  });

  test("saving reports a detection of its own, not one that was already running", async () => {
    localStorage.setItem("kerno.llm.providerId", "ollama");
    const up = { reachable: true, modelCount: 1, hasQwen257b: true, message: "Ollama 可用（1 个模型）" };
    let answerEarlier: (reply: typeof up) => void = () => undefined;
    const earlier = new Promise<typeof up>((resolve) => (answerEarlier = resolve));
    let detections = 0;
    // The server answered the page's first detection, then stopped before the save.
    answerCommands(invokeMock, routes({ ollama_detect_status: () => (++detections === 1 ? earlier : { reachable: false, modelCount: 0, hasQwen257b: false, message: "" }) }));
    render(<EnvLlmConfigPanel />);
    await waitFor(() => expect(detections).toBe(1));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "保存配置" })));
    await act(async () => answerEarlier(up));
    await waitFor(() => expect(lastToast()).toBe("Ollama 不可达，请确认本机服务已启动。"));
    expect(getToastSnapshot()[0]?.variant).toBe("error");
    expect(detections).toBe(2);
  });

  test("a stored key id that looked like a key is moved to default on opening", async () => {
    keys.set("sk-pasted", "k");
    localStorage.setItem("kerno.llm.apiKeyId", "sk-pasted");
    answerCommands(invokeMock, routes());
    render(<EnvLlmConfigPanel />);
    await waitFor(() => expect(keys.has("default")).toBe(true));
    await screen.findByText("已保存（default）；留空即用。");
    expect(invokeMock).toHaveBeenCalledWith("llm_migrate_legacy_api_key", { req: { legacyApiKeyId: "sk-pasted" } });
  });

  test("a bad export-polish template fails the save after the connection was stored; clearing the masked field clears the key", async () => {
    keys.set("default", "k");
    localStorage.setItem("kerno.llm.apiKeyId", "default");
    answerCommands(invokeMock, routes());
    render(<EnvLlmConfigPanel />);
    await screen.findByText("已保存（default）；留空即用。");
    fireEvent.click(screen.getByText("导出润色"));
    fireEvent.change(screen.getByRole("textbox", { name: "导出润色 任务指令" }), { target: { value: "{body}" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "保存配置" })));
    expect(lastToast()).toBe("导出润色 User 指令缺少占位符：{line_count}、{batch_note}、{rule_hints}。");
    await act(async () => fireEvent.change(screen.getByLabelText("API 密钥"), { target: { value: "" } }));
    await screen.findByText("未保存密钥。");
    expect(keys.size).toBe(0);
    expect(readLlmRuntimeConfigFromStorage().apiKeyId).toBeUndefined();
  });
});
