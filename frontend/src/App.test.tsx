import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { App } from "./App";
import { invoke } from "./ipc/core";
import { dismissToast } from "./services/ui/toast";
import { buildInfoFixture } from "./test/fixtures";
import { stubVisualViewport } from "./test/viewport";
import type { BuildInfoResult } from "./services/startup/buildInfo";

vi.mock("./ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("./ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const INFO = buildInfoFixture();

const renderApp = (result: BuildInfoResult) =>
  act(async () => {
    render(<App buildInfo={Promise.resolve(result)} />);
  });

const valueOf = async (label: string) => (await screen.findByText(label)).closest("div")?.querySelector("dd")?.textContent;

beforeEach(() => stubVisualViewport());
afterEach(() => {
  invokeMock.mockReset();
  vi.unstubAllGlobals();
  dismissToast();
});

describe("App", () => {
  test("shows the build information once it arrives", async () => {
    await renderApp({ ok: true, info: INFO });
    expect(await valueOf("版本")).toBe("1.0.0");
    expect(await valueOf("产品名称")).toBe("Kerno");
    expect(await valueOf("平台")).toBe("linux-x86_64");
    expect(await valueOf("数据目录")).toBe("/home/k/.local/share/studio.halvenmoor.kerno");
  });

  test("marks an unknown data root", async () => {
    await renderApp({ ok: true, info: buildInfoFixture({ appDataRoot: null }) });
    expect(await valueOf("数据目录")).toBe("未知");
  });

  test("shows the error text when the build information failed", async () => {
    await renderApp({ ok: false, message: "Command app_build_info not found" });
    expect(await screen.findByRole("alert")).toHaveTextContent("无法读取构建信息：Command app_build_info not found");
    expect(screen.queryByText("版本")).not.toBeInTheDocument();
  });
});

describe("the about dialog", () => {
  test.each([
    ["lists the licence notices", () => Promise.resolve({ notices: "第三方组件声明（Third-Party Notices）\nReact", licenseTexts: "" }), "第三方组件声明（Third-Party Notices）"],
    ["shows why they could not be read", () => Promise.reject("Command read_third_party_licenses not found"), "Command read_third_party_licenses not found"],
  ])("%s", async (_case, answer, text) => {
    invokeMock.mockImplementation(answer);
    await renderApp({ ok: true, info: INFO });
    fireEvent.click(screen.getByRole("button", { name: "关于" }));
    const dialog = screen.getByRole("dialog", { name: "关于" });
    expect(await screen.findByText(text, { exact: false })).toBeInTheDocument();
    expect(invokeMock).toHaveBeenCalledWith("read_third_party_licenses");
    fireEvent.click(screen.getAllByRole("button", { name: "关闭" })[0]);
    expect(dialog).not.toBeInTheDocument();
  });
});

describe("the data folder's context menu", () => {
  const openMenu = async () => {
    await renderApp({ ok: true, info: INFO });
    fireEvent.contextMenu(await screen.findByText(INFO.appDataRoot!), { clientX: 400, clientY: 300 });
  };

  test("copies the path and confirms with a toast", async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    await openMenu();
    await act(async () => void fireEvent.click(screen.getByRole("menuitem", { name: "复制路径" })));
    expect(writeText).toHaveBeenCalledWith(INFO.appDataRoot);
    expect(await screen.findByRole("status")).toHaveTextContent("已复制数据目录路径");
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
  });

  test("opens the data folder and shows a failure as an error toast", async () => {
    invokeMock.mockRejectedValue("打开目录失败: 没有可用的文件管理器");
    await openMenu();
    await act(async () => void fireEvent.click(screen.getByRole("menuitem", { name: "打开数据目录" })));
    expect(invokeMock).toHaveBeenCalledWith("open_app_data_folder");
    expect(await screen.findByRole("alert")).toHaveTextContent("打开目录失败: 没有可用的文件管理器");
  });
});
