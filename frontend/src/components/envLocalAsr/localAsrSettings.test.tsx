// The 本机 ASR page of the settings window in the workspace: the wizard against mocked
// diagnoses, the model card, and the cache section with its clean-ups.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import type { AsrSetupReport } from "../../ipc/asrSetupApi";
import { toastStore } from "../../services/ui/toast";
import { asrSetupReportFixture, engineHealthFixture, localRuntimeDiagnoseFixture, supervisorSnapshotFixture } from "../../test/fixtures";
import { answerCommands, type CommandRoute } from "../../test/invokeRoutes";
import { cleanupWorkspaceDom, prepareEngineWorkspaceDom } from "../../test/workspaceDom";
import { ProjectPanel } from "../workspace/ProjectPanel";

vi.mock("../../ipc/core", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../ipc/core")>()),
  invoke: vi.fn(),
  listen: vi.fn(async () => async () => undefined),
}));
const invokeMock = vi.mocked(invoke);

const ROOT = { transcribe_async: "/v1/transcribe/async", model_catalog: "/v1/models/catalog", prepare_cancel: "/v1/models/prepare-cancel" };
const MODEL_CACHE = {
  models_root: "/d/models",
  modelscope_cache: "/d/models/modelscope",
  huggingface_cache: "/d/models/huggingface",
  exists: true,
  total_bytes: 1_288_490_189,
  manifest_path: null,
  manifest_exists: false,
};
const PROJECT_CACHE = { projects_root: "/d/projects", total_bytes: 5 * 1024 * 1024, orphan_bytes: 1_572_864, orphan_file_sets: 3, orphan_project_dirs: 0 };

// The engine reachable with its runtime, the model still to copy.
function report(over: Partial<AsrSetupReport> = {}): AsrSetupReport {
  return asrSetupReportFixture(
    { diskFreeBytes: 3 * 1024 ** 3, readyForTranscribe: false, summaryLines: ["侧车已连接，模型待复制"], ...over },
    { funasrDefaultModelCached: false, funasrVadModelCached: false, funasrRequiredModelsCached: false, readyForTranscribe: false, selectedModelReady: false },
  );
}

function route(health: Record<string, unknown>, extra: Record<string, CommandRoute> = {}) {
  answerCommands(invokeMock, {
    project_list: [],
    list_files: [],
    asr_loopback_request: ({ path }) => (path === "/health" ? { status: 200, body: health } : { status: 200, body: ROOT }),
    asr_supervisor_snapshot: supervisorSnapshotFixture(),
    asr_model_cache_info: MODEL_CACHE,
    waveform_peaks_cache_info: PROJECT_CACHE,
    asr_setup_diagnose: report(),
    get_local_asr_hub_model_pref: null,
    get_local_asr_recognition_language_pref: "zh",
    asr_app_manages_bundled_sidecar: true,
    ...extra,
  });
}

beforeEach(() => {
  prepareEngineWorkspaceDom();
  toastStore.setState([], true);
});
afterEach(() => cleanupWorkspaceDom(invokeMock));

async function openLocalAsr() {
  render(<ProjectPanel />);
  await screen.findByRole("region", { name: "上手清单" });
  fireEvent.click(within(screen.getByRole("region", { name: "上手清单" })).getByRole("link", { name: "打开环境 → 本机 ASR" }));
  const settings = await screen.findByRole("dialog", { name: "设置" });
  // The settings window's module is loaded on first use: a busy machine may take a while.
  await within(settings).findByRole("navigation", { name: "设置导航" }, { timeout: 15_000 });
  return settings;
}

const openFold = (settings: HTMLElement, title: string) => {
  const summary = within(settings).getByText(title, { selector: "summary" });
  const details = summary.closest("details")!;
  details.open = true;
  fireEvent(details, new Event("toggle"));
  return details;
};

describe("the setup wizard on 本机 ASR", () => {
  test("an engine without its model shows the wizard as the main section; a diagnosis fills the steps", async () => {
    route(engineHealthFixture({ funasr_required_models_cached: false, selected_model_ready: false }));
    const settings = await openLocalAsr();
    await within(settings).findByRole("heading", { name: "一键准备" });
    expect(within(settings).getByRole("button", { name: "一键准备" })).toBeEnabled();
    await act(async () => void fireEvent.click(within(settings).getByRole("button", { name: "刷新诊断" })));
    const steps = within(settings).getByRole("list", { name: "准备步骤" });
    const rows = within(steps).getAllByRole("listitem").map((li) => [li.dataset.step, li.dataset.status, li.textContent]);
    expect(rows).toEqual([
      ["diagnose", "ok", "环境诊断侧车已连接，模型待复制"],
      ["sidecar", "skipped", "启动内置侧车侧车进程已连接"],
      ["health", "ok", "检测 ASR 能力PocketSphinx 运行时已加载（不含模型权重）"],
      ["model", "pending", "准备当前所选模型待从安装包复制"],
      ["done", "pending", "完成"],
    ]);
    expect(within(settings).getByText("模型目录可用 3.0 GB")).toBeInTheDocument();
    // The refresh reads the engine again; the card settles once it has answered.
    await waitFor(() => expect(within(settings).getByLabelText("模型状态")).toHaveTextContent("待从安装包复制"));
  });

  test("a runtime diagnosis adds the 侧车组件 panel to the wizard, polled while its download runs", async () => {
    const downloading = localRuntimeDiagnoseFixture({}, { phase: "downloading", message: "正在下载本机语音识别组件…", downloadedBytes: 256 * 1024 ** 2, totalBytes: 1024 ** 3 });
    const installed = localRuntimeDiagnoseFixture({}, { phase: "installed", version: "2.0.0" }, { status: "installed", version: "2.0.0", executablePath: "/d/x" });
    let current = downloading;
    route(engineHealthFixture({ funasr_required_models_cached: false, selected_model_ready: false }), {
      local_runtime_diagnose: () => current,
    });
    const settings = await openLocalAsr();
    await within(settings).findByRole("heading", { name: "一键准备" });
    await act(async () => void fireEvent.click(within(settings).getByRole("button", { name: "刷新诊断" })));
    const panel = within(settings).getByRole("group", { name: "侧车组件" });
    expect(within(panel).getByRole("progressbar", { name: "侧车组件下载进度" })).toHaveAttribute("aria-valuenow", "25");
    expect(within(panel).getByText("256 MB / 1.0 GB · 25%")).toBeInTheDocument();
    expect(within(panel).getByText("正在下载本机语音识别组件…")).toBeInTheDocument();
    current = installed;
    await within(panel).findByText("已安装 2.0.0", {}, { timeout: 3_000 });
    expect(within(panel).queryByRole("progressbar")).toBeNull();
  });

  test("with no engine answering the compact wizard still reaches the 侧车组件 panel", async () => {
    route(engineHealthFixture(), {
      asr_loopback_request: () => Promise.reject("connection refused"),
      asr_supervisor_snapshot: supervisorSnapshotFixture({ phase: "degraded", lastErrorCode: "health_timeout" }),
      local_runtime_diagnose: () => localRuntimeDiagnoseFixture(),
    });
    const settings = await openLocalAsr();
    const wizard = (await within(settings).findByRole("heading", { name: "安装向导" })).closest("section")!;
    expect(within(wizard).queryByRole("list", { name: "准备步骤" })).toBeNull();
    const check = within(wizard).queryByRole("button", { name: "检查侧车组件" });
    if (check) await act(async () => void fireEvent.click(check));
    const panel = await within(wizard).findByRole("group", { name: "侧车组件" });
    expect(panel).toBeInTheDocument();
    expect(invokeMock.mock.calls.some(([cmd]) => cmd === "local_runtime_diagnose")).toBe(true);
  });

  test("导出诊断包 in the wizard reports a saved zip, a cancelled dialog and a failure as toasts", async () => {
    const answers: Array<() => string | null> = [
      () => null,
      () => "/home/u/kerno-diagnostic.zip",
      () => {
        throw "创建 zip 失败: Permission denied";
      },
    ];
    route(engineHealthFixture({ funasr_required_models_cached: false, selected_model_ready: false }), {
      export_diagnostic_bundle: () => answers.shift()!(),
    });
    const settings = await openLocalAsr();
    await within(settings).findByRole("heading", { name: "一键准备" });
    const button = within(within(settings).getByRole("group", { name: "诊断工具" })).getByRole("button", { name: "导出诊断包" });
    const toasts = () => toastStore.getState().map((t) => [t.variant, t.message]);
    for (const expected of [
      ["info", "已取消导出诊断包"],
      ["success", "已导出诊断包（语段正文等已脱敏）：/home/u/kerno-diagnostic.zip"],
      ["error", "创建 zip 失败: Permission denied"],
    ]) {
      await act(async () => void fireEvent.click(button));
      await vi.waitFor(() => expect(toasts()).toContainEqual(expected));
      await vi.waitFor(() => expect(button).toBeEnabled());
    }
    expect(invokeMock.mock.calls.filter(([cmd]) => cmd === "export_diagnostic_bundle")).toHaveLength(3);
  });

  test("a diagnosis with a blocking port conflict shows the issue, the remedy and the adoption button", async () => {
    const conflict = report({ portStatus: "foreign", portDetail: "8741 被 python3 占用", blockingIssue: "8741 端口被其他程序占用。", health: { ...report().health, healthReachable: false } });
    route(engineHealthFixture({ funasr_required_models_cached: false, selected_model_ready: false }), { asr_setup_diagnose: conflict });
    const settings = await openLocalAsr();
    await within(settings).findByRole("heading", { name: "一键准备" });
    await act(async () => void fireEvent.click(within(settings).getByRole("button", { name: "刷新诊断" })));
    expect(settings).toHaveTextContent("8741 端口被其他程序占用。");
    expect(settings).toHaveTextContent("8741 端口被占用。若已是 kerno-asr 可点「使用当前 8741 服务」，否则结束占用进程后重试。");
    expect(within(settings).getByRole("button", { name: "使用当前 8741 服务" })).toBeEnabled();
    expect(toastStore.getState().map((t) => [t.variant, t.message])).toContainEqual(["error", "8741 端口被其他程序占用。"]);
  });

  test("a failing diagnosis names the failure and marks the first step with its first 120 characters", async () => {
    const long = "x".repeat(300);
    route(engineHealthFixture({ funasr_required_models_cached: false, selected_model_ready: false }), { asr_setup_diagnose: () => Promise.reject(long) });
    const settings = await openLocalAsr();
    await within(settings).findByRole("heading", { name: "一键准备" });
    await act(async () => void fireEvent.click(within(settings).getByRole("button", { name: "刷新诊断" })));
    const first = within(within(settings).getByRole("list", { name: "准备步骤" })).getAllByRole("listitem")[0];
    expect(first.dataset.status).toBe("error");
    expect(first).toHaveTextContent(`环境诊断${"x".repeat(120)}`);
    expect(first.textContent).not.toContain("x".repeat(121));
    expect(settings).toHaveTextContent(`诊断失败：${long}。请完全退出应用后重新打开；仍失败请重新安装最新版本。`);
  });
});

describe("one-click preparation on 本机 ASR", () => {
  test("a ready model on an engine without the asynchronous route ends ready with the outdated-engine warning", async () => {
    route(engineHealthFixture(), {
      asr_loopback_request: ({ path }) => (path === "/health" ? { status: 200, body: engineHealthFixture() } : { status: 200, body: {} }),
      asr_setup_diagnose: report({ health: { ...report().health, funasrRequiredModelsCached: true, selectedModelReady: true } }),
      set_local_asr_recognition_language_pref: null,
      set_local_asr_hub_model_pref: null,
      retry_bundled_asr_sidecar: null,
    });
    const settings = await openLocalAsr();
    await within(settings).findByRole("heading", { name: "一键准备" });
    // The start-up refresh has read the engine and finished its diagnosis.
    await vi.waitFor(() => expect(settings).toHaveTextContent("本机 ASR · 已连接"));
    await vi.waitFor(() => expect(settings).not.toHaveTextContent("尚未诊断"));
    await act(async () => void fireEvent.click(within(settings).getByRole("button", { name: "一键准备" })));
    await vi.waitFor(() => expect(settings).toHaveTextContent("本机 ASR 已就绪，无需重复准备；可直接开始转写。"));
    // The run's ready message gives way to a warning with what still blocks a transcription.
    const block = "侧车版本过旧。请在「环境 → 本机 ASR」应用并重启侧车或一键准备；仍失败请重装应用。";
    await vi.waitFor(() => expect(toastStore.getState().map((t) => [t.variant, t.message])).toContainEqual(["warning", block]));
    expect(toastStore.getState().map((t) => t.variant)).not.toContain("success");
    expect(within(settings).getByRole("region", { name: "本机 ASR 状态" })).toHaveTextContent("侧车需升级");
    expect(invokeMock.mock.calls.filter(([cmd]) => cmd === "retry_bundled_asr_sidecar")).toHaveLength(1);
  });
});

describe("the GPU recommendation", () => {
  const cuda = (over: Record<string, unknown> = {}) => ({
    platformSupported: true,
    nvidiaDetected: true,
    cudaInstalled: false,
    manifestConfigured: true,
    recommendDownload: true,
    manifestIssue: null,
    installedVersion: null,
    install: { phase: "idle", message: "", downloadedBytes: null, totalBytes: null, version: null, error: null },
    ...over,
  });

  test("shows only where the platform offers it; a refused start names the reason", async () => {
    route(engineHealthFixture(), { asr_cuda_sidecar_status: cuda(), asr_download_cuda_sidecar: { started: false, reason: "already_running" } });
    const settings = await openLocalAsr();
    const banner = await within(settings).findByRole("region", { name: "GPU 加速（可选）" });
    expect(banner).toHaveTextContent("检测到 NVIDIA 显卡，可下载 GPU 加速组件以加快本机转写。下载失败或取消时仍使用 CPU，不影响转写。");
    await act(async () => void fireEvent.click(within(banner).getByRole("button", { name: "下载 GPU 加速组件" })));
    await vi.waitFor(() => expect(banner).toHaveTextContent("GPU 组件下载已在进行中。"));
  });

  test("this platform's answer hides it", async () => {
    route(engineHealthFixture(), { asr_cuda_sidecar_status: cuda({ platformSupported: false }) });
    const settings = await openLocalAsr();
    await within(settings).findByRole("region", { name: "本机 ASR 状态" });
    await act(async () => undefined);
    expect(within(settings).queryByRole("region", { name: "GPU 加速（可选）" })).toBeNull();
  });
});

describe("cache management", () => {
  test("shows both caches' sizes and clears the project and the model caches", async () => {
    const cleared = { ...MODEL_CACHE, exists: true, total_bytes: 0 };
    route(engineHealthFixture(), {
      clear_orphan_waveform_peaks_cache: {
        cache: { ...PROJECT_CACHE, orphan_bytes: 0, orphan_file_sets: 0, total_bytes: 3_670_016 },
        gc: { removed_file_sets: 3, removed_project_dirs: 0, freed_bytes: 1_572_864 },
      },
      clear_asr_model_cache: cleared,
    });
    const settings = await openLocalAsr();
    const cache = openFold(settings, "缓存管理");
    await within(cache).findByText("1.20 GB");
    const fact = (term: string) => within(cache).getByText(term, { selector: "dt" }).nextElementSibling?.textContent;
    expect(fact("缓存目录")).toBe("/d/models");
    expect(fact("权重子目录")).toBe("/d/models/modelscope");
    expect(fact("清单校验")).toBe("未配置");
    expect(fact("项目缓存总占用")).toBe("5.00 MB");
    expect(fact("可清理旧缓存")).toBe("1.50 MB · 3 组波形 · 0 个孤立项目");

    await act(async () => void fireEvent.click(within(cache).getByRole("button", { name: "清除项目旧缓存" })));
    expect(cache).toHaveTextContent("已清除 3 组旧波形，释放约 1.5 MB。当前项目中的音频文件不受影响。");
    expect(fact("项目缓存总占用")).toBe("3.50 MB");

    // The dialog names what the engine reported, once it has answered.
    await within(settings).findByRole("heading", { name: "本机 ASR · 可直接转写" });
    fireEvent.click(within(cache).getByRole("button", { name: "清除模型缓存" }));
    const dialog = await screen.findByRole("alertdialog", { name: "清除模型缓存" });
    expect(dialog).toHaveTextContent(
      "将删除应用数据目录中的 PocketSphinx 模型缓存，不会删除数据库或项目文件。 清除后重启应用会重新从安装包复制内置 PocketSphinx 英语模型（en-US）。",
    );
    expect(dialog).toHaveTextContent("当前缓存约 1.20 GB。清除后下次启动会从安装包重新复制内置模型。");
    await act(async () => void fireEvent.click(within(dialog).getByRole("button", { name: "确认清除" })));
    await vi.waitFor(() => expect(screen.queryByRole("alertdialog", { name: "清除模型缓存" })).toBeNull());
    expect(cache).toHaveTextContent("已清除模型缓存。当前占用约 0 B。可重新下载当前所选模型权重。");
    expect(fact("当前占用")).toBe("0 B");
    expect(invokeMock.mock.calls.filter(([cmd]) => cmd === "clear_asr_model_cache")).toHaveLength(1);
  });

  test("a failed clear names the failure; nothing removed says so", async () => {
    route(engineHealthFixture(), {
      clear_orphan_waveform_peaks_cache: { cache: PROJECT_CACHE, gc: { removed_file_sets: 0, removed_project_dirs: 0, freed_bytes: 0 } },
      clear_asr_model_cache: () => Promise.reject("内置语音模型正在准备中，请稍候。"),
    });
    const settings = await openLocalAsr();
    const cache = openFold(settings, "缓存管理");
    await within(cache).findByText("1.20 GB");
    await act(async () => void fireEvent.click(within(cache).getByRole("button", { name: "清除项目旧缓存" })));
    expect(cache).toHaveTextContent("未发现可清理的项目音频/波形缓存。");
    // The dialog names what the engine reported, once it has answered.
    await within(settings).findByRole("heading", { name: "本机 ASR · 可直接转写" });
    fireEvent.click(within(cache).getByRole("button", { name: "清除模型缓存" }));
    const dialog = await screen.findByRole("alertdialog", { name: "清除模型缓存" });
    await act(async () => void fireEvent.click(within(dialog).getByRole("button", { name: "确认清除" })));
    expect(cache).toHaveTextContent("清除模型缓存失败：内置语音模型正在准备中，请稍候。");
    expect(within(cache).getByText("1.20 GB")).toBeInTheDocument();
    // The clear ends with the panel's refresh and the dialog closing; the test waits for both.
    await vi.waitFor(() => expect(screen.queryByRole("alertdialog", { name: "清除模型缓存" })).toBeNull());
  });
});
