import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { AppUpdateConfirmDialog } from "../components/app/AppUpdateConfirmDialog";
import { EnvAboutPanel } from "../components/env/EnvAboutPanel";
import { invoke } from "../ipc/core";
import { clearAutoUpdateCheckFailure } from "../services/app/appUpdateAutoCheck";
import { dismissToast, getToastSnapshot } from "../services/ui/toast";
import { buildInfoFixture } from "../test/fixtures";
import { answerCommands, SERVE_URL, type CommandRoute } from "../test/invokeRoutes";
import { stubVisualViewport } from "../test/viewport";
import { resetAppUpdateLaunchCheckForTests, useAppUpdateCheckOnLaunch } from "./useAppUpdateCheckOnLaunch";

vi.mock("../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);
const THREE_DAYS_MS = 259_200_000;

function Host() {
  return <AppUpdateConfirmDialog state={useAppUpdateCheckOnLaunch()} />;
}

function route(extra: Record<string, CommandRoute>) {
  answerCommands(invokeMock, { app_build_info: buildInfoFixture(), ...extra });
}

const mount = () => act(async () => void render(<Host />));
const checks = () => invokeMock.mock.calls.filter(([cmd]) => cmd === "plugin:updater|check").length;

beforeEach(() => {
  jsdom.reconfigure({ url: SERVE_URL });
  stubVisualViewport();
  resetAppUpdateLaunchCheckForTests();
  vi.useFakeTimers({ shouldAdvanceTime: true });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  invokeMock.mockReset();
  dismissToast();
  clearAutoUpdateCheckFailure();
});

describe("the launch check", () => {
  test("an available update opens the dialog with its version and notes", async () => {
    route({ "plugin:updater|check": { rid: 1, version: "1.2.0", body: "修复若干问题" } });
    await mount();
    const dialog = await screen.findByRole("dialog", { name: "发现新版本" });
    expect(dialog).toHaveTextContent("新版本 1.2.0 已发布。确认后将下载更新包、验签并安装，完成后应用会自动重启。");
    expect(dialog).toHaveTextContent("修复若干问题");
    expect(screen.getByRole("button", { name: "稍后" })).toBeEnabled();
  });

  test("a server that cannot be reached stays quiet: a log line and a line on the About page, no toast", async () => {
    route({
      "plugin:updater|check": () => Promise.reject("network error: Failed to connect to 127.0.0.1 port 9: Couldn't connect to server"),
      ui_desktop_log: null,
    });
    await mount();
    await vi.waitFor(() => expect(invokeMock).toHaveBeenCalledWith("ui_desktop_log", expect.objectContaining({ level: "WARN" })));
    const [, logged] = invokeMock.mock.calls.find(([cmd]) => cmd === "ui_desktop_log")!;
    expect(logged).toMatchObject({ message: expect.stringMatching(/^app_update_auto_check_failed: 无法连接更新服务器/) });
    expect(getToastSnapshot()).toEqual([]);
    await act(async () => void render(<EnvAboutPanel />));
    expect(await screen.findByText(/^自动检查更新未成功（\d{4}年\d{1,2}月\d{1,2}日 \d{2}:\d{2}:\d{2}）：无法连接更新服务器/)).toBeInTheDocument();
  });

  test("the unsupported answer shows nothing and the background check still runs every 3 days", async () => {
    route({ "plugin:updater|check": () => Promise.reject("unsupported") });
    await mount();
    await vi.waitFor(() => expect(checks()).toBe(1));
    expect(getToastSnapshot()).toEqual([]);
    await act(async () => void vi.advanceTimersByTime(THREE_DAYS_MS));
    expect(checks()).toBe(2);
  });
});

describe("the dialog", () => {
  test("a background find neither replaces the pending update nor runs while the dialog is open", async () => {
    route({ "plugin:updater|check": { rid: 1, version: "1.2.0", body: null } });
    await mount();
    await screen.findByRole("dialog", { name: "发现新版本" });
    route({ "plugin:updater|check": { rid: 2, version: "1.3.0", body: null } });
    await act(async () => void vi.advanceTimersByTime(THREE_DAYS_MS));
    expect(checks()).toBe(1);
    expect(screen.getByRole("dialog", { name: "发现新版本" })).toHaveTextContent("1.2.0");
  });

  test("“稍后” is ignored while installing; a failed install keeps the dialog and shows the mapped error", async () => {
    let failInstall: (reason: unknown) => void = () => undefined;
    route({
      "plugin:updater|check": { rid: 7, version: "1.2.0", body: null },
      "plugin:updater|download_and_install": () => new Promise((_resolve, reject) => (failInstall = reject)),
    });
    await mount();
    await screen.findByRole("dialog", { name: "发现新版本" });
    fireEvent.click(screen.getByRole("button", { name: "下载并安装" }));
    expect(await screen.findByRole("button", { name: "安装中…" })).toBeDisabled();
    expect(invokeMock).toHaveBeenCalledWith("plugin:updater|download_and_install", { rid: 7 });
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByRole("dialog", { name: "发现新版本" })).toBeInTheDocument();
    await act(async () => failInstall("signature mismatch"));
    expect(getToastSnapshot()[0]?.message).toBe("更新包验签失败，已拒绝安装。请从官网或 GitHub Release 手动下载安装。");
    expect(screen.getByRole("button", { name: "下载并安装" })).toBeEnabled();
    fireEvent.click(screen.getByRole("button", { name: "稍后" }));
    expect(screen.queryByRole("dialog", { name: "发现新版本" })).not.toBeInTheDocument();
  });
});
