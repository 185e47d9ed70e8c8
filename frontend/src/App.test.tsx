import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { App } from "./App";
import { AppErrorBoundary } from "./components/app/AppErrorBoundary";
import { invoke, listen } from "./ipc/core";
import { resetAppUpdateLaunchCheckForTests } from "./controllers/useAppUpdateCheckOnLaunch";
import { buildInfoFixture } from "./test/fixtures";
import { answerCommands, SERVE_URL } from "./test/invokeRoutes";
import { stubVisualViewport } from "./test/viewport";

vi.mock("./ipc/core", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./ipc/core")>()),
  invoke: vi.fn(),
  listen: vi.fn(async () => async () => undefined),
}));
const invokeMock = vi.mocked(invoke);

beforeEach(() => {
  jsdom.reconfigure({ url: SERVE_URL });
  stubVisualViewport();
  resetAppUpdateLaunchCheckForTests();
});
afterEach(() => {
  invokeMock.mockReset();
  vi.mocked(listen).mockClear();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("App", () => {
  test("no workspace command runs while the model gate blocks; the workspace mounts once it is ready", async () => {
    let seeded: (v: unknown) => void = () => undefined;
    answerCommands(invokeMock, {
      seed_bundled_asr_models_if_needed: () => new Promise((resolve) => (seeded = resolve)),
      app_build_info: buildInfoFixture(),
      "plugin:updater|check": () => Promise.reject("unsupported"),
      project_list: [],
    });
    await act(async () => void render(<App />));
    expect(screen.getByRole("dialog", { name: "正在准备内置语音模型" })).toBeInTheDocument();
    expect(invokeMock.mock.calls.some(([cmd]) => cmd === "project_list")).toBe(false);
    await act(async () => seeded({ status: "skipped_reseed" }));
    expect(screen.getByRole("heading", { name: "欢迎回来" })).toBeInTheDocument();
    expect(invokeMock.mock.calls.some(([cmd]) => cmd === "project_list")).toBe(true);
  });
});

describe("the error boundary", () => {
  test("replaces the interface with the card; 重试 renders the children again", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    let fail = true;
    function Fragile() {
      const [n] = useState(1);
      if (fail) throw new Error("render fault");
      return <p>界面 {n}</p>;
    }
    render(
      <AppErrorBoundary>
        <Fragile />
      </AppErrorBoundary>,
    );
    const card = screen.getByRole("alert");
    expect(card).toHaveTextContent("界面遇到问题");
    expect(card).toHaveTextContent("应用遇到意外错误。你可以重试；若问题持续，请重启应用。");
    expect(console.error).toHaveBeenCalledWith("[AppErrorBoundary]", expect.any(Error), expect.any(String));
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "重试" }));
    expect(screen.getByText("界面 1")).toBeInTheDocument();
  });
});
