import { act, render, screen } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import { App } from "./App";
import { buildInfoFixture } from "./test/fixtures";
import type { BuildInfoResult } from "./services/startup/buildInfo";

const INFO = buildInfoFixture();

const renderApp = (result: BuildInfoResult) =>
  act(async () => {
    render(<App buildInfo={Promise.resolve(result)} />);
  });

const valueOf = async (label: string) => (await screen.findByText(label)).closest("div")?.querySelector("dd")?.textContent;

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
