import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import {
  isSavedApiKeyMaskDisplayed,
  localSecretStoreReferenceMessage,
  normalizeSavedApiKeyInputChange,
  resolveSavedApiKeyInputDisplay,
  SAVED_API_KEY_MASK,
  shouldClearSavedKeyFromMaskInput,
} from "../../services/secrets/savedApiKeyInput";
import { dismissToast, getToastSnapshot } from "../../services/ui/toast";
import { buildInfoFixture } from "../../test/fixtures";
import { answerCommands, SERVE_URL, type CommandRoute } from "../../test/invokeRoutes";
import { readWaveformHeightPx, WAVEFORM_PREF_KEYS } from "../../services/waveform/waveformPrefs";
import { EnvAboutPanel } from "./EnvAboutPanel";
import { resolveEnvironmentFocusSection } from "../../services/env/envNav";
import { EnvironmentPanel } from "./EnvironmentPanel";

vi.mock("../../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

let panelWidth = 900;
let resize: () => void = () => undefined;

beforeEach(() => {
  jsdom.reconfigure({ url: SERVE_URL });
  localStorage.clear();
  panelWidth = 900;
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(callback: () => void) {
        resize = callback;
      }
      observe() {}
      disconnect() {}
    },
  );
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(() => ({ width: panelWidth, height: 600 }) as DOMRect);
});
afterEach(() => {
  document.documentElement.removeAttribute("data-shell-theme");
  document.documentElement.removeAttribute("data-theme");
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  invokeMock.mockReset();
  dismissToast();
});

const renderPanel = (focus = { focusLocalAsrSeq: 0, focusOnlineSttSeq: 0, focusLlmSeq: 0 }) => render(<EnvironmentPanel {...focus} />);
const renderPreferences = () => {
  const rendered = renderPanel();
  fireEvent.click(within(screen.getByRole("navigation", { name: "设置导航" })).getByRole("button", { name: /偏好设置/ }));
  return rendered;
};

describe("the frame", () => {
  test.each([
    [[0, 2, 5], "online-stt"],
    [[1, 2, 5], "local-asr"],
    [[0, 0, 5], "llm"],
    [[0, 0, 0], null],
  ] as const)("focus counters %j show %s", ([focusLocalAsrSeq, focusOnlineSttSeq, focusLlmSeq], page) => {
    expect(resolveEnvironmentFocusSection({ focusLocalAsrSeq, focusOnlineSttSeq, focusLlmSeq })).toBe(page);
  });

  test("lists the pages this build has, about at the bottom; the narrow column starts below 720 px", () => {
    answerCommands(invokeMock, {});
    const { container } = renderPanel();
    const nav = screen.getByRole("navigation", { name: "设置导航" });
    expect(within(nav).getAllByRole("button").map((b) => b.textContent)).toEqual([
      "在线 STT厂商与 API 密钥",
      "LLM 配置云端或本机 Ollama",
      "偏好设置外观与转写编辑体验",
      "快捷键编辑器键盘操作",
      "配置迁移导入 / 导出偏好",
      "质量评测字错率 / 发版门禁",
      "关于版本与第三方许可",
    ]);
    expect(within(nav).getByRole("button", { name: /在线 STT/ })).toHaveAttribute("aria-current", "page");
    const root = container.querySelector(".env-panel")!;
    expect(root).not.toHaveClass("env-panel-compact");
    panelWidth = 719;
    act(resize);
    expect(root).toHaveClass("env-panel-compact");
    panelWidth = 720;
    act(resize);
    expect(root).not.toHaveClass("env-panel-compact");
  });
});

describe("preferences", () => {
  test.each([
    ["300", "keydown", 280],
    ["40", "blur", 56],
    ["123.6", "keydown", 124],
  ])("a waveform height of %s committed by %s stores %i", (typed, commit, stored) => {
    renderPreferences();
    const field = screen.getByRole("textbox", { name: "波形高度" });
    fireEvent.change(field, { target: { value: typed } });
    if (commit === "blur") fireEvent.blur(field);
    else fireEvent.keyDown(field, { key: "Enter" });
    expect(localStorage.getItem(WAVEFORM_PREF_KEYS.waveformHeightPx)).toBe(String(stored));
    expect(field).toHaveValue(String(stored));
  });

  test("an unreadable height is dropped and the stored value shows again; the reset writes the defaults", () => {
    localStorage.setItem(WAVEFORM_PREF_KEYS.waveformHeightPx, "180");
    renderPreferences();
    const field = screen.getByRole("textbox", { name: "波形高度" });
    fireEvent.change(field, { target: { value: "abc" } });
    fireEvent.blur(field);
    expect(field).toHaveValue("180");
    fireEvent.click(screen.getByRole("button", { name: "恢复字号与波形高度默认" }));
    expect(field).toHaveValue("220");
    expect(localStorage.getItem(WAVEFORM_PREF_KEYS.transcriptFontPx)).toBe("13");
  });

  test.each([
    ["96", 220],
    ["", 220],
    ["1000", 280],
  ])("a stored height of %j reads as %i", (raw, px) => {
    localStorage.setItem(WAVEFORM_PREF_KEYS.waveformHeightPx, raw);
    expect(readWaveformHeightPx()).toBe(px);
  });

  test("a stored speed of 1.1 shows as 1x; switches and scroll cards write their keys", () => {
    localStorage.setItem(WAVEFORM_PREF_KEYS.playbackRate, "1.1");
    renderPreferences();
    expect(screen.getByRole("button", { name: "默认播放速度" })).toHaveTextContent("1x");
    expect(screen.getByRole("switch", { name: "显示波形总览条" })).toHaveAttribute("aria-checked", "true");
    fireEvent.click(screen.getByRole("switch", { name: "显示波形总览条" }));
    expect(localStorage.getItem(WAVEFORM_PREF_KEYS.minimap)).toBe("0");
    expect(screen.getByRole("radio", { name: /居中/ })).toHaveAttribute("aria-checked", "true");
    fireEvent.click(screen.getByRole("radio", { name: /翻页/ }));
    expect(localStorage.getItem(WAVEFORM_PREF_KEYS.scrollFollow)).toBe("edge");
  });

  test("the theme dropdown applies at once, and Escape closes only the list", () => {
    renderPreferences();
    fireEvent.click(screen.getByRole("button", { name: "界面主题" }));
    const list = screen.getByRole("listbox", { name: "界面主题" });
    expect(within(list).getByRole("option", { name: "彩色" })).toHaveAttribute("aria-selected", "true");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "界面主题" }));
    fireEvent.click(screen.getByRole("option", { name: "黑色" }));
    expect(document.documentElement).toHaveAttribute("data-shell-theme", "black");
    expect(document.documentElement).toHaveAttribute("data-theme", "dark");
    expect(screen.getByRole("button", { name: "重置" })).toBeDisabled();
  });
});

describe("about", () => {
  function renderAbout(routes: Record<string, CommandRoute>) {
    answerCommands(invokeMock, {
      app_build_info: buildInfoFixture(),
      read_third_party_licenses: { notices: "React — MIT", licenseTexts: "MIT License …" },
      ...routes,
    });
    return act(async () => void render(<EnvAboutPanel />));
  }

  test("shows the notices and licence texts; a licence read failure shows its message", async () => {
    await renderAbout({});
    expect(screen.getByText("React — MIT")).toBeInTheDocument();
    expect(screen.getByText("MIT License …")).toBeInTheDocument();
    await renderAbout({ read_third_party_licenses: () => Promise.reject("资源缺失") });
    expect(screen.getAllByText("资源缺失")).toHaveLength(2);
  });

  test.each([
    // Running 1.0.0: the text never asks for an older version.
    ["an updater that cannot install here", () => Promise.reject("unsupported"), "info", "此平台暂不支持应用内更新。请从 GitHub Release 手动下载安装新版本。"],
    ["no update", null, "success", "当前已是最新版本"],
    ["a failure", () => Promise.reject("timeout"), "error", "无法连接更新服务器（updates.halvenmoor.studio），请检查网络后重试。"],
  ])("检查更新 with %s", async (_case, answer, variant, message) => {
    await renderAbout({ "plugin:updater|check": answer });
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "检查更新" })));
    expect(getToastSnapshot()[0]).toMatchObject({ variant, message });
    expect(screen.getByRole("button", { name: "检查更新" })).toBeEnabled();
  });

  test("below the baseline the note shows and the check asks nothing", async () => {
    await renderAbout({ app_build_info: buildInfoFixture({ version: "0.1.1" }) });
    expect(screen.getAllByText(/当前版本不支持应用内更新/)).toHaveLength(1);
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "检查更新" })));
    expect(invokeMock.mock.calls.some(([cmd]) => cmd === "plugin:updater|check")).toBe(false);
  });
});

describe("saved API keys", () => {
  test.each([
    [{ typed: "", savedKeyId: "k1", keyStoreReady: true }, SAVED_API_KEY_MASK, true],
    [{ typed: "", savedKeyId: "k1", keyStoreReady: false }, "", false],
    [{ typed: "", savedKeyId: " ", keyStoreReady: true }, "", false],
    [{ typed: "sk-1", savedKeyId: "k1", keyStoreReady: true }, "sk-1", false],
  ])("%j shows %j", (state, display, masked) => {
    expect(resolveSavedApiKeyInputDisplay(state)).toBe(display);
    expect(isSavedApiKeyMaskDisplayed(state)).toBe(masked);
  });

  test.each([
    ["", true, "", true],
    [SAVED_API_KEY_MASK, true, "", true],
    [`${SAVED_API_KEY_MASK}ab`, true, "ab", false],
    ["••x•", false, "••x•", false],
  ])("change %j with mask %s becomes %j (clears the saved key: %s)", (value, mask, next, clears) => {
    expect(normalizeSavedApiKeyInputChange(value, mask)).toBe(next);
    expect(shouldClearSavedKeyFromMaskInput(value, mask)).toBe(clears);
  });

  test.each([
    [" ", null, "未保存密钥。"],
    ["k1", null, "检查密钥（k1）…"],
    ["k1", true, "已保存（k1）；留空即用。"],
    ["k1", false, "未找到密钥（k1），请重新保存。"],
  ])("key id %j present %s: %s", (id, present, text) => {
    expect(localSecretStoreReferenceMessage(id, present)).toBe(text);
  });
});
