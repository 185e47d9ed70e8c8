import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import { SAVED_API_KEY_MASK } from "../../services/secrets/savedApiKeyInput";
import {
  buildOnlineSttEnvPresentation,
  markSttConnectionVerified,
  persistExternalSttOnlineRuntimeConfig,
  STT_ONLINE_RUNTIME_CHANGED_EVENT,
  type BuildOnlineSttEnvPresentationInput,
} from "../../services/stt/sttOnlineProviderContract";
import { toast } from "../../services/ui/toast";
import { answerCommands } from "../../test/invokeRoutes";
import { resetOnlineSttState } from "../../test/onlineStt";
import { EnvOnlineSttPanel } from "./EnvOnlineSttPanel";

vi.mock("../../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

// The backend key store and the probes, in memory.
let keyStore: Map<string, string>;
let calls: { cmd: string; req: Record<string, any> }[];
let probeAnswer: Record<string, unknown>;
let notices: string[];

beforeEach(() => {
  resetOnlineSttState();
  keyStore = new Map();
  calls = [];
  probeAnswer = { state: "available", available: true, status: 200, latencyMs: 12 };
  notices = [];
  const slot = (req: Record<string, any>) => (req.apiKeyId as string | null) ?? "default";
  const log = (cmd: string, answer: (req: Record<string, any>) => unknown) => (args: Record<string, any>) => {
    calls.push({ cmd, req: args.req });
    return answer(args.req);
  };
  answerCommands(invokeMock, {
    stt_save_api_key: log("stt_save_api_key", (req) => (keyStore.set(slot(req), req.apiKey), slot(req))),
    stt_has_stored_api_key: log("stt_has_stored_api_key", (req) => keyStore.has(slot(req))),
    stt_delete_api_key: log("stt_delete_api_key", (req) => void keyStore.delete(slot(req))),
    stt_probe_online_health: log("stt_probe_online_health", () => probeAnswer),
    stt_probe_xunfei_credentials: log("stt_probe_xunfei_credentials", () => probeAnswer),
  });
  for (const kind of ["success", "error", "errorFromUnknown"] as const) {
    vi.spyOn(toast, kind).mockImplementation((message: unknown) => {
      notices.push(message instanceof Error ? message.message : String(message));
      return "";
    });
  }
});
afterEach(() => {
  vi.restoreAllMocks();
  invokeMock.mockReset();
});

const banner = () => screen.getByRole("region", { name: "在线 STT 状态" });
const keyField = (label: RegExp | string = /根凭证/) => screen.getByLabelText(label) as HTMLInputElement;
const chip = (name: string) => within(screen.getByRole("radiogroup", { name: "在线 STT 厂商" })).getByRole("radio", { name });
const commands = () => calls.map((c) => c.cmd);

async function openPanel() {
  render(<EnvOnlineSttPanel />);
  await act(async () => undefined);
}

async function saveAndWait(expected: string) {
  fireEvent.click(screen.getByRole("button", { name: "保存在线配置" }));
  await waitFor(() => expect(notices).toContain(expected), { timeout: 3000 });
  await waitFor(() => expect(screen.getByRole("button", { name: "保存在线配置" })).toBeEnabled(), { timeout: 3000 });
}

describe("the page", () => {
  test("first open: OpenAI, 600 s, not enabled, no key", async () => {
    await openPanel();
    expect(chip("OpenAI")).toHaveAttribute("aria-checked", "true");
    expect(screen.getByLabelText("超时（秒，30–600）")).toHaveValue(600);
    expect(within(banner()).getByRole("heading")).toHaveTextContent("在线 STT · 未启用");
    expect(screen.getByTestId("online-stt-key-line")).toHaveTextContent("未保存密钥。");
    expect(screen.getByText("https://api.openai.com/v1/audio/transcriptions")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "清除已保存密钥" })).toBeDisabled();
    // The local engine takes no hot words; the page does not say it carries them.
    expect(screen.getByText(/^本机 ASR 不使用热词，术语偏置只随在线 STT 转写提交。/)).toBeInTheDocument();
    expect(screen.queryByText(/hotwords/)).toBeNull();
  });

  test("saving OpenAI with a typed key stores it, probes, and shows the service ready with the mask", async () => {
    await openPanel();
    fireEvent.change(keyField(), { target: { value: "sk-typed" } });
    await saveAndWait("在线 STT 可达（约 12 ms）");
    expect(notices).toEqual(["已保存，正在探测连接…", "在线 STT 可达（约 12 ms）"]);
    expect(keyStore.get("default")).toBe("sk-typed");
    expect(localStorage.getItem("kerno.stt.online.enabled")).toBe("true");
    // The key is bound to the provider's host and stays in the backend: the probe names it.
    expect(calls.find((c) => c.cmd === "stt_save_api_key")?.req.endpoint).toBe("https://api.openai.com/v1/audio/transcriptions");
    const probe = calls.find((c) => c.cmd === "stt_probe_online_health")?.req;
    expect(probe?.storedKey).toEqual({ apiKeyId: "default", header: "authorization", scheme: "Bearer" });
    expect(JSON.stringify(probe)).not.toContain("sk-typed");
    expect(invokeMock.mock.calls.map(([cmd]) => cmd)).not.toContain("stt_read_api_key");
    await waitFor(() => expect(within(banner()).getByRole("heading")).toHaveTextContent("在线 STT · 服务就绪"));
    await waitFor(() => expect(keyField()).toHaveValue(SAVED_API_KEY_MASK));
    expect(screen.getByTestId("online-stt-key-line")).toHaveTextContent("已保存（default）；留空即用。");
  });

  test("a failed probe shows its sentence and the banner turns to 连接未通过", async () => {
    probeAnswer = { state: "unauthorized", available: false, status: 401 };
    await openPanel();
    fireEvent.change(keyField(), { target: { value: "sk-bad" } });
    await saveAndWait("密钥被拒绝");
    expect(within(banner()).getByRole("heading")).toHaveTextContent("在线 STT · 连接未通过");
  });

  test("iFlytek without a secret fails the save after the typed key was stored", async () => {
    await openPanel();
    fireEvent.click(chip("讯飞极速录音转写大模型"));
    fireEvent.change(screen.getByLabelText("AppID"), { target: { value: "app-1" } });
    fireEvent.change(keyField("APIKey"), { target: { value: "if-key" } });
    await saveAndWait("请先填写 APISecret，再点击保存在线配置。");
    expect(keyStore.get("iflytek-api-key")).toBe("if-key");
    expect(commands()).not.toContain("stt_probe_xunfei_credentials");
  });

  test("probing with a typed key stores it first, even when the probe fails", async () => {
    probeAnswer = { state: "network-error", available: false };
    await openPanel();
    fireEvent.change(keyField(), { target: { value: "sk-probe" } });
    fireEvent.click(within(banner()).getByRole("button", { name: "探测连接" }));
    await waitFor(() => expect(notices).toEqual(["网络错误"]), { timeout: 3000 });
    expect(keyStore.get("default")).toBe("sk-probe");
    expect(commands().indexOf("stt_save_api_key")).toBeLessThan(commands().indexOf("stt_probe_online_health"));
  });

  test.each([
    ["5", 30],
    ["1000", 600],
    ["abc", 30],
  ])("a time-out typed as %s becomes %i when the field is left", async (typed, shown) => {
    await openPanel();
    const field = screen.getByLabelText("超时（秒，30–600）");
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    expect(field).toHaveValue(shown);
  });

  test("a stored key id whose file is gone shows 密钥异常", async () => {
    localStorage.setItem("kerno.stt.online.enabled", "true");
    localStorage.setItem("kerno.stt.online.selectedProviderId", "openai");
    localStorage.setItem("kerno.stt.online.apiKeyId", "default");
    await openPanel();
    await waitFor(() => expect(within(banner()).getByRole("heading")).toHaveTextContent("在线 STT · 密钥异常"));
    expect(banner()).toHaveTextContent("本地密钥丢失，请重新保存。");
    expect(buildOnlineSttEnvPresentation({ ...presentationInput, keychainReady: false }).chipLabel).toBe("在线 STT 异常");
  });

  test.each([
    ["openai", undefined, "已保存（default）；留空即用。"],
    ["custom-proxy", "https://gw.example.com/asr", "已保存（default）；留空即用。旧版本保存的密钥未记录端点，须重新填写并保存后才会用于自定义端点。"],
  ])("the key line of a stored key for %s", async (providerId, endpoint, line) => {
    keyStore.set("default", "sk-old");
    localStorage.setItem("kerno.stt.online.selectedProviderId", providerId);
    if (endpoint) localStorage.setItem("kerno.stt.online.endpoint", endpoint);
    localStorage.setItem("kerno.stt.online.apiKeyId", "default");
    await openPanel();
    await waitFor(() => expect(screen.getByTestId("online-stt-key-line").textContent).toBe(line), { timeout: 3000 });
  });

  test("emptying the masked key field deletes the three fixed slots", async () => {
    keyStore.set("default", "sk-old");
    localStorage.setItem("kerno.stt.online.enabled", "true");
    localStorage.setItem("kerno.stt.online.apiKeyId", "default");
    await openPanel();
    await waitFor(() => expect(keyField()).toHaveValue(SAVED_API_KEY_MASK));
    fireEvent.change(keyField(), { target: { value: "" } });
    await waitFor(() => expect(notices).toContain("已清除本地保存的密钥。"));
    expect(calls.filter((c) => c.cmd === "stt_delete_api_key").map((c) => c.req.apiKeyId)).toEqual(["default", "iflytek-api-key", "iflytek-api-secret"]);
    expect(localStorage.getItem("kerno.stt.online.apiKeyId")).toBeNull();
  });
});

test("a typed key and secret reach no local-storage value through save, probe, switch and clear", async () => {
  const SENTINEL = "sentinel-7f3a-SECRET";
  const everyStoredValue = () => Object.keys(localStorage).map((k) => `${k}=${localStorage.getItem(k)}`);
  await openPanel();
  fireEvent.change(keyField(), { target: { value: `${SENTINEL}-key` } });
  await saveAndWait("在线 STT 可达（约 12 ms）");
  fireEvent.click(chip("讯飞极速录音转写大模型"));
  fireEvent.change(screen.getByLabelText("AppID"), { target: { value: "app-2" } });
  fireEvent.change(screen.getByLabelText("APISecret"), { target: { value: `${SENTINEL}-secret` } });
  fireEvent.change(keyField("APIKey"), { target: { value: `${SENTINEL}-ifkey` } });
  fireEvent.click(within(banner()).getByRole("button", { name: "探测连接" }));
  await waitFor(() => expect(notices.filter((n) => n.startsWith("在线 STT 可达"))).toHaveLength(2), { timeout: 3000 });
  await waitFor(() => expect(within(banner()).getByRole("button", { name: "探测连接" })).toBeEnabled(), { timeout: 3000 });
  expect(calls.find((c) => c.cmd === "stt_probe_xunfei_credentials")?.req).toEqual({
    appId: "app-2",
    apiKey: "",
    apiSecret: "",
    timeoutMs: 120_000,
    apiKeyId: "iflytek-api-key",
    apiSecretId: "iflytek-api-secret",
  });
  // Only the saves carry a typed secret; no command hands a stored one back to the page.
  expect(calls.filter((c) => c.cmd !== "stt_save_api_key" && JSON.stringify(c.req).includes(SENTINEL))).toEqual([]);
  expect(invokeMock.mock.calls.map(([cmd]) => cmd)).not.toContain("stt_read_api_key");
  fireEvent.change(keyField("APIKey"), { target: { value: `${SENTINEL}-unsaved` } });
  fireEvent.click(chip("阿里云百炼语音识别"));
  fireEvent.click(chip("讯飞极速录音转写大模型"));
  expect(screen.getByLabelText("AppID")).toHaveValue("app-2");
  expect(keyField("APIKey").value).not.toContain(SENTINEL);
  expect(localStorage.getItem("kerno.stt.online.apiKeyId")).toBe("iflytek-api-key");
  expect(localStorage.getItem("kerno.stt.online.apiSecretId")).toBe("iflytek-api-secret");
  fireEvent.click(screen.getByRole("button", { name: "清除已保存密钥" }));
  await waitFor(() => expect(notices).toContain("已清除本地保存的密钥。"));
  expect(keyStore.size).toBe(0);
  expect(everyStoredValue().length).toBeGreaterThan(3);
  expect(everyStoredValue().filter((v) => v.includes(SENTINEL))).toEqual([]);
});

const presentationInput: BuildOnlineSttEnvPresentationInput = {
  enabled: true,
  providerId: "openai",
  hasApiKeyReference: true,
  hasTypedApiKey: false,
  keychainReady: true,
  connectionVerified: true,
  lastProbeAvailable: undefined,
};

test.each([
  [{ enabled: false }, "idle", "在线 STT · 未启用", "在线 STT 未启用"],
  [{ providerId: "custom-proxy" }, "warn", "在线 STT · 配置不完整", "在线 STT 待配置"],
  [{ providerId: "iflytek-speed-asr", connectionVerified: false }, "warn", "在线 STT · 配置不完整", "在线 STT 待验证"],
  [{ keychainReady: undefined }, "warn", "在线 STT · 校验密钥", "在线 STT 待配置"],
  [{}, "ok", "在线 STT · 服务就绪", "OpenAI"],
  [{ hasApiKeyReference: false }, "warn", "在线 STT · 待填写凭证", "在线 STT 待配置"],
  [{ hasApiKeyReference: false, connectionVerified: false }, "warn", "在线 STT · 待验证", "在线 STT 待验证"],
  [{ connectionVerified: false, lastProbeAvailable: false }, "error", "在线 STT · 连接未通过", "在线 STT 异常"],
  [{ connectionVerified: false }, "warn", "在线 STT · 待验证", "在线 STT 待验证"],
] as const)("the presentation of %j is %s %s", (overrides, tone, title, chipLabel) => {
  const p = buildOnlineSttEnvPresentation({ ...presentationInput, ...overrides });
  expect([p.tone, p.bannerTitle, p.chipLabel, p.chipOk]).toEqual([tone, title, chipLabel, tone === "ok"]);
  expect(p.chipTitle).toBe(`${p.bannerTitle} · ${p.bannerDetail}`);
});

test("the detail of an incomplete iFlytek names the AppID; the custom proxy its URL", () => {
  expect(buildOnlineSttEnvPresentation({ ...presentationInput, providerId: "iflytek-speed-asr" }).bannerDetail).toBe("请填写AppID并保存。");
  expect(buildOnlineSttEnvPresentation({ ...presentationInput, providerId: "custom-proxy" }).bannerDetail).toBe("请填写转写 URL并保存。");
});

test("without an input the presentation uses the last key check and announces the first answer", async () => {
  const saved = persistExternalSttOnlineRuntimeConfig({ enabled: true, selectedProviderId: "openai", apiKeyId: "default", timeoutMs: 60_000 });
  markSttConnectionVerified(saved);
  keyStore.set("default", "sk-stored");
  const announced = new Promise((resolve) => window.addEventListener(STT_ONLINE_RUNTIME_CHANGED_EVENT, resolve, { once: true }));
  expect(buildOnlineSttEnvPresentation().bannerTitle).toBe("在线 STT · 校验密钥");
  await announced;
  expect(buildOnlineSttEnvPresentation()).toMatchObject({ tone: "ok", chipOk: true, chipLabel: "OpenAI" });
  expect(commands().filter((c) => c === "stt_has_stored_api_key")).toHaveLength(1);
});
