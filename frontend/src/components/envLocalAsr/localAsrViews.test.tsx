import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import { engineHealthFixture, supervisorSnapshotFixture } from "../../test/fixtures";
import { answerCommands } from "../../test/invokeRoutes";
import { cleanupWorkspaceDom, prepareEngineWorkspaceDom } from "../../test/workspaceDom";
import { ProjectPanel } from "../workspace/ProjectPanel";

vi.mock("../../ipc/core", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../ipc/core")>()),
  invoke: vi.fn(),
  listen: vi.fn(async () => async () => undefined),
}));
const invokeMock = vi.mocked(invoke);

const ROOT = { transcribe_async: "/v1/transcribe/async" };

function routeWorkspace(engineUp: boolean) {
  answerCommands(invokeMock, {
    project_list: [],
    list_files: [],
    asr_loopback_request: ({ path }) => {
      if (!engineUp) return Promise.reject("connection refused");
      return path === "/health" ? { status: 200, body: engineHealthFixture() } : { status: 200, body: ROOT };
    },
    asr_supervisor_snapshot: supervisorSnapshotFixture(engineUp ? {} : { phase: "degraded", lastErrorCode: "health_lost" }),
    asr_model_cache_info: { models_root: "", modelscope_cache: "", huggingface_cache: "", exists: false, total_bytes: 0, manifest_path: null, manifest_exists: false },
    get_local_asr_hub_model_pref: null,
    get_local_asr_recognition_language_pref: "zh",
    asr_app_manages_bundled_sidecar: true,
  });
}

beforeEach(() => {
  prepareEngineWorkspaceDom();
});
afterEach(() => cleanupWorkspaceDom(invokeMock));

const chip = () => screen.findByRole("button", { name: "本机 ASR 是否可转写（当前所选模型） · 打开本机 ASR 配置" });

describe("the engine in the workspace", () => {
  test("a ready engine: the chip reads ready, no banner, and the onboarding link opens 本机 ASR with a green dot", async () => {
    routeWorkspace(true);
    render(<ProjectPanel />);
    await screen.findByText("ASR 就绪");
    expect(await chip()).toHaveTextContent("ASR 就绪");
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(within(screen.getByRole("region", { name: "上手清单" })).getByRole("link", { name: "打开环境 → 本机 ASR" }));
    const nav = await screen.findByRole("navigation", { name: "设置导航" });
    const entry = within(nav).getByRole("button", { name: /本机 ASR/ });
    expect(entry).toHaveAttribute("aria-current", "page");
    expect(entry.querySelector(".env-nav-status-dot")).toHaveAttribute("data-tone", "ok");
    expect(within(screen.getByRole("region", { name: "本机 ASR 状态" })).getByRole("heading")).toHaveTextContent("本机 ASR · 可直接转写");
  });

  test("an unreachable engine: chip 未连接, the banner with the detail, and its button opens 本机 ASR", async () => {
    routeWorkspace(false);
    render(<ProjectPanel />);
    const banner = await screen.findByRole("alert");
    expect(banner).toHaveTextContent("本机 ASR 未就绪：请先在「环境 → 本机 ASR」完成侧车与模型准备。");
    expect(banner).toHaveTextContent("无法连接 http://127.0.0.1:8741/health：connection refused");
    expect(banner).toHaveTextContent("侧车曾就绪但后续 /health 不可用。");
    expect(await chip()).toHaveTextContent("ASR 未连接");
    fireEvent.click(within(banner).getByRole("button", { name: "打开环境 → 本机 ASR" }));
    const status = await screen.findByRole("region", { name: "本机 ASR 状态" });
    expect(within(status).getByRole("heading")).toHaveTextContent("本机 ASR · 环境异常");
    expect(within(status).getByRole("button", { name: "重试检测" })).toBeEnabled();
    expect(screen.getByRole("navigation", { name: "设置导航" }).querySelector(".env-nav-status-dot")).toHaveAttribute("data-tone", "error");
  });
});
