import { act, render, screen } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { lazyChunk } from "./lazyChunk";

const Greeting = ({ name }: { name: string }) => <p>你好，{name}</p>;

describe("a part loaded as its own script file", () => {
  test("renders the part once its module arrives", async () => {
    const chunk = lazyChunk("问候", async () => Greeting);
    render(<chunk.Component name="世界" />);
    expect(await screen.findByText("你好，世界")).toBeTruthy();
  });

  test("a module that fails to load shows a Chinese error with a reload button, not an empty page", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const chunk = lazyChunk<{ name: string }>("编辑器", () => Promise.reject(new TypeError("Importing a module script failed.")));
    render(<chunk.Component name="世界" />);
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("界面模块加载失败");
    expect(alert.textContent).toContain("无法载入「编辑器」所需的程序文件");
    expect(screen.getByRole("button", { name: "重新加载" })).toBeTruthy();
    error.mockRestore();
  });

  test("after a preload the part renders in the same pass, without a loading state", async () => {
    const chunk = lazyChunk("问候", async () => Greeting, <p>载入中</p>);
    await act(() => chunk.preload());
    render(<chunk.Component name="世界" />);
    expect(screen.getByText("你好，世界")).toBeTruthy();
    expect(screen.queryByText("载入中")).toBeNull();
  });

  test("a failed preload is retried by the next use", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const load = vi.fn<() => Promise<typeof Greeting>>().mockRejectedValueOnce(new Error("offline")).mockResolvedValue(Greeting);
    const chunk = lazyChunk("问候", load);
    await chunk.preload();
    render(<chunk.Component name="世界" />);
    expect(await screen.findByText("你好，世界")).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(2);
    warn.mockRestore();
  });
});
