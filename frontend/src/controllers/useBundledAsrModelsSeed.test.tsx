import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { BundledAsrModelsSeedOverlay } from "../components/envLocalAsr/BundledAsrModelsSeedOverlay";
import { invoke, listen, type EventHandler } from "../ipc/core";
import { bundledSeedActivity, bundledSeedProgressLabel, computeBundledSeedWeightedPercent, type BundledSeedProgressPayload } from "../services/asr/bundledSeed";
import { answerCommands, BROWSER_URL, SERVE_URL, type CommandRoute } from "../test/invokeRoutes";
import { useBundledAsrModelsSeed } from "./useBundledAsrModelsSeed";

vi.mock("../ipc/core", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../ipc/core")>()),
  invoke: vi.fn(),
  listen: vi.fn(),
}));
const invokeMock = vi.mocked(invoke);
const listenMock = vi.mocked(listen);

describe("progress", () => {
  test.each([
    ["validate", 100, 0, 5],
    ["copy", 0, 5, 5],
    ["copy", 50, 5, 45],
    ["copy", 50, 60, 60],
    ["merge", 0, 45, 85],
    ["copy", 10, 85, 85],
    ["merge", 100, 85, 100],
    ["other", 33, 0, 33],
    ["merge", 150, 0, 100],
  ])("%s at %i%% after %i gives %i", (phase, percent, last, weighted) => {
    expect(computeBundledSeedWeightedPercent(phase, percent, last)).toBe(weighted);
  });

  test.each([
    ["copy", 45, "正在准备内置语音模型… 45%"],
    ["merge", 90, "正在准备内置语音模型… 90%（写入应用数据）"],
  ])("%s label", (phase, percent, label) => {
    expect(bundledSeedProgressLabel(phase, percent)).toBe(label);
  });
});

let unlisten: ReturnType<typeof vi.fn>;
let progress: EventHandler<BundledSeedProgressPayload> | null;

function Host() {
  const seed = useBundledAsrModelsSeed();
  return (
    <>
      <span data-testid="workspace">{seed.blocking ? "blocked" : "open"}</span>
      <BundledAsrModelsSeedOverlay gate={seed.gate} onRetry={seed.retrySeed} onDismissNotice={seed.dismissNotice} />
    </>
  );
}

function route(seed: CommandRoute, retry: CommandRoute = null, extra: Record<string, CommandRoute> = {}) {
  answerCommands(invokeMock, { seed_bundled_asr_models_if_needed: seed, retry_bundled_asr_sidecar: retry, ...extra });
}

beforeEach(() => {
  jsdom.reconfigure({ url: SERVE_URL });
  unlisten = vi.fn(async () => undefined);
  progress = null;
  listenMock.mockImplementation(async (_event, handler) => {
    progress = handler as EventHandler<BundledSeedProgressPayload>;
    return unlisten as unknown as () => Promise<void>;
  });
});
afterEach(() => {
  invokeMock.mockReset();
  listenMock.mockReset();
});

describe("the start-up gate", () => {
  test.each([
    ["no pack shipped", { status: "skipped_no_bundle" }, 0],
    ["a complete cache seen again", { status: "skipped_reseed" }, 0],
    ["a fresh copy restarts the engine", { status: "seeded" }, 1],
  ])("%s: ready", async (_case, seed, restarts) => {
    route(seed);
    await act(async () => void render(<Host />));
    expect(screen.getByTestId("workspace")).toHaveTextContent("open");
    expect(invokeMock.mock.calls.filter(([cmd]) => cmd === "retry_bundled_asr_sidecar")).toHaveLength(restarts);
    expect(unlisten).toHaveBeenCalledOnce();
    expect(bundledSeedActivity.getState()).toBe(false);
  });

  test("blocks from the first render and shows the weighted progress", async () => {
    let finish: (v: unknown) => void = () => undefined;
    route(() => new Promise((resolve) => (finish = resolve)));
    render(<Host />);
    expect(screen.getByTestId("workspace")).toHaveTextContent("blocked");
    expect(screen.getByRole("dialog", { name: "正在准备内置语音模型" })).toHaveTextContent("正在准备内置语音模型…");
    await vi.waitFor(() => expect(progress).not.toBeNull());
    expect(bundledSeedActivity.getState()).toBe(true);
    act(() => progress!({ event: "bundled-asr-models-seed-progress", payload: { phase: "copy", copiedBytes: 5, totalBytes: 10, percent: 50 } }));
    expect(screen.getByRole("dialog")).toHaveTextContent("正在准备内置语音模型… 45%");
    await act(async () => finish({ status: "skipped_reseed" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  test.each([
    ["its message", () => Promise.reject("复制后仍缺少完整模型：paraformer（请确认安装包未损坏）。"), "复制后仍缺少完整模型：paraformer（请确认安装包未损坏）。"],
    ["the fallback for an empty message", () => Promise.reject(""), "内置语音模型准备失败，请重新安装应用。"],
    ["the bridge's text when the command is unknown", () => Promise.reject("Command seed_bundled_asr_models_if_needed not found"), "Command seed_bundled_asr_models_if_needed not found"],
  ])("a failure keeps the overlay with %s and a retry", async (_case, seed, message) => {
    route(seed);
    await act(async () => void render(<Host />));
    expect(screen.getByRole("dialog")).toHaveTextContent(message);
    expect(screen.getByTestId("workspace")).toHaveTextContent("blocked");
    route({ status: "skipped_reseed" });
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "重试" })));
    expect(screen.getByTestId("workspace")).toHaveTextContent("open");
  });

  test("a failed engine restart after a copy is a failure too", async () => {
    route({ status: "seeded" }, () => Promise.reject("未找到开发仓库根目录。"));
    await act(async () => void render(<Host />));
    expect(screen.getByRole("dialog")).toHaveTextContent("未找到开发仓库根目录。");
  });

  test.each([
    [
      "the application does not manage the engine",
      { asr_app_manages_bundled_sidecar: false },
      "本机 ASR 未由应用管理（已设置 KERNO_SKIP_BUNDLED_ASR=1）：应用不会启动内置侧车。",
    ],
    [
      "no engine is shipped",
      { asr_app_manages_bundled_sidecar: true, asr_setup_diagnose: { bundledAvailable: false } },
      "安装包中未找到内置侧车，本机 ASR 暂不可用。",
    ],
  ])("where %s, a failed restart opens the workspace with the engine's state and remedy", async (_case, extra, state) => {
    route({ status: "seeded" }, () => Promise.reject("未找到开发仓库根目录。"), extra);
    await act(async () => void render(<Host />));
    expect(screen.getByTestId("workspace")).toHaveTextContent("open");
    expect(screen.queryByRole("dialog")).toBeNull();
    const notice = screen.getByRole("status", { name: "本机 ASR 启动提示" });
    expect(notice).toHaveTextContent(state);
    expect(notice).toHaveTextContent("未找到开发仓库根目录。");
    expect(notice).toHaveTextContent("「设置 → 本机 ASR」点「刷新状态」");
    fireEvent.click(screen.getByRole("button", { name: "知道了" }));
    expect(screen.queryByRole("status", { name: "本机 ASR 启动提示" })).toBeNull();
  });

  test("outside the shell it is ready at once without a command", async () => {
    jsdom.reconfigure({ url: BROWSER_URL });
    await act(async () => void render(<Host />));
    expect(screen.getByTestId("workspace")).toHaveTextContent("open");
    expect(invokeMock).not.toHaveBeenCalled();
  });
});
