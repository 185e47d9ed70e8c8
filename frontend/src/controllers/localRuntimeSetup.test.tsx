// The runtime installer's wizard side against a mocked command bridge: the polling and the wait
// on a fake clock, the five panel actions, and the ensure-installed step of one-click preparation.
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { InstallProgress } from "../ipc/asrTypes";
import { invoke } from "../ipc/core";
import type { LocalRuntimeDiagnose } from "../ipc/localRuntimeApi";
import { localRuntimeDiagnoseFixture as diag } from "../test/fixtures";
import { answerCommands, type CommandRoute } from "../test/invokeRoutes";
import { useLocalRuntimeSetupSupport } from "./useLocalRuntimeSetupSupport";

vi.mock("../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const busy = (phase: InstallProgress["phase"] = "downloading") => diag({}, { phase, message: "正在下载本机语音识别组件…" });
const installed = (version = "2.0.0") => diag({}, { phase: "installed", version }, { status: "installed", version, executablePath: "/d/x" });
const DEV_HINT = "若刚更新桌面端代码，请完全退出并重新运行 desktop:dev 后再试。";

// Each diagnosis answers the next record of the script; the last one repeats.
function mount(records: LocalRuntimeDiagnose[], routes: Record<string, CommandRoute> = {}, shell = true) {
  let next = 0;
  answerCommands(invokeMock, {
    local_runtime_diagnose: () => records[Math.min(next++, records.length - 1)],
    ...routes,
  });
  const out = { message: "unset", outcome: "unset", steps: [] as string[], envRefreshes: 0 };
  const hook = renderHook(() =>
    useLocalRuntimeSetupSupport({
      shell,
      onEnvironmentRefresh: () => void (out.envRefreshes += 1),
      patchSidecarStep: (status, detail) => out.steps.push(`${status} ${detail}`),
      setMessage: (message) => void (out.message = message),
      setOutcome: (outcome) => void (out.outcome = outcome),
    }),
  );
  return { hook, out, diagnoses: () => invokeMock.mock.calls.filter(([cmd]) => cmd === "local_runtime_diagnose").length };
}

afterEach(() => {
  invokeMock.mockReset();
  vi.useRealTimers();
});

describe("polling and waiting", () => {
  beforeEach(() => vi.useFakeTimers());

  test("refreshes every 500 ms while a job is busy and stops once it ends", async () => {
    const m = mount([busy(), busy("installing"), installed()]);
    await act(() => m.hook.result.current.refreshLocalRuntimeDiagnose());
    expect(m.diagnoses()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(499));
    expect(m.diagnoses()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(m.hook.result.current.localRuntimeDiagnose?.install.phase).toBe("installing");
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(m.hook.result.current.localRuntimeDiagnose?.installed.status).toBe("installed");
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(m.diagnoses()).toBe(3);
  });

  test("an action's wait gives up after 90 reads a second apart and the panel keeps polling", async () => {
    const m = mount([busy()], { local_runtime_download_sidecar: { started: true } });
    let done = false;
    act(() => void m.hook.result.current.downloadLocalRuntime().then(() => (done = true)));
    await act(() => vi.advanceTimersByTimeAsync(89_900));
    expect(done).toBe(false);
    expect(m.out.outcome).toBe("running");
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(done).toBe(true);
    expect(m.out).toMatchObject({ message: "本机语音识别组件安装失败。", outcome: "error", envRefreshes: 1 });
    const before = m.diagnoses();
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(m.diagnoses()).toBe(before + 2);
  });

  test("a wait follows a job to its end", async () => {
    const m = mount([busy(), busy(), busy("verifying"), installed()], { local_runtime_download_sidecar: { started: true } });
    let done = false;
    act(() => void m.hook.result.current.downloadLocalRuntime().then(() => (done = true)));
    await act(() => vi.advanceTimersByTimeAsync(3_000));
    expect(done).toBe(true);
    expect(m.out).toMatchObject({ message: "本机语音识别组件已安装完成。", outcome: "idle" });
  });

  test("outside the desktop shell nothing is called and the record stays empty", async () => {
    const m = mount([busy()], {}, false);
    const record = await act(() => m.hook.result.current.refreshLocalRuntimeDiagnose());
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(record).toBeNull();
    expect(invokeMock).not.toHaveBeenCalled();
  });

  test("a failed diagnosis clears the record without a message", async () => {
    const m = mount([busy()]);
    await act(() => m.hook.result.current.refreshLocalRuntimeDiagnose());
    answerCommands(invokeMock, { local_runtime_diagnose: () => Promise.reject("local_runtime_diagnose_join:x") });
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(m.hook.result.current.localRuntimeDiagnose).toBeNull();
    expect(m.out.message).toBe("unset");
  });
});

type ActionName = "downloadLocalRuntime" | "cancelLocalRuntime" | "revalidateLocalRuntime" | "clearLocalRuntime" | "restorePreviousLocalRuntime";
const failedUpgrade = (over: Partial<LocalRuntimeDiagnose> = {}) =>
  diag({ availableVersion: "2.1.0", ...over }, { phase: "error", error: "local_runtime_verify_exit:1" }, { status: "installed", version: "2.0.0" });
const cancelled = diag({ blockingIssue: "已取消下载。" }, { phase: "cancelled" });
const reject = (text: string) => () => Promise.reject(text);

describe("panel actions", () => {
  test.each<[string, ActionName, Record<string, CommandRoute>, LocalRuntimeDiagnose[], string, string]>([
    ["download while a GPU download runs", "downloadLocalRuntime", { local_runtime_download_sidecar: { started: false, reason: "cuda_download_running" } }, [diag()], "GPU 加速组件正在下载，请稍后再下载 / 修复语音识别组件。", "blocked"],
    ["download installs", "downloadLocalRuntime", { local_runtime_download_sidecar: { started: true } }, [installed()], "本机语音识别组件已安装完成。", "idle"],
    ["download follows a running job", "downloadLocalRuntime", { local_runtime_download_sidecar: { started: false, reason: "already_running" } }, [installed()], "本机语音识别组件已安装完成。", "idle"],
    ["a failed upgrade keeps the old version", "downloadLocalRuntime", { local_runtime_download_sidecar: { started: true } }, [failedUpgrade()], "升级到 2.1.0失败，已保留当前版本（2.0.0）。", "error"],
    ["a failed upgrade with an issue text", "downloadLocalRuntime", { local_runtime_download_sidecar: { started: true } }, [failedUpgrade({ blockingIssue: "新版本启动后退出。" })], "新版本启动后退出。", "error"],
    ["a cancelled download", "downloadLocalRuntime", { local_runtime_download_sidecar: { started: true } }, [cancelled], "已取消下载。", "blocked"],
    ["a failed first install", "downloadLocalRuntime", { local_runtime_download_sidecar: { started: true } }, [diag({}, { phase: "error" })], "本机语音识别组件安装失败。", "error"],
    ["the download command fails", "downloadLocalRuntime", { local_runtime_download_sidecar: reject("local_runtime_state_missing") }, [diag()], `下载 / 修复语音识别组件失败：local_runtime_state_missing。${DEV_HINT}`, "error"],
    ["cancel a running job", "cancelLocalRuntime", { local_runtime_cancel_download: true }, [busy()], "已请求取消本机语音识别组件下载。", "blocked"],
    ["cancel with nothing running", "cancelLocalRuntime", { local_runtime_cancel_download: false }, [diag()], "当前没有正在进行的组件下载或验证任务。", "blocked"],
    ["the cancel command fails", "cancelLocalRuntime", { local_runtime_cancel_download: reject("local_runtime_state_poisoned") }, [diag()], `取消语音识别组件下载失败：local_runtime_state_poisoned。${DEV_HINT}`, "error"],
    ["revalidate with nothing installed", "revalidateLocalRuntime", { local_runtime_revalidate_install: { ok: false, reason: "not_installed" } }, [diag()], "当前没有可验证的应用数据侧车。请先下载安装语音识别组件。", "blocked"],
    ["revalidate an unreadable marker", "revalidateLocalRuntime", { local_runtime_revalidate_install: { ok: false, reason: "not_revalidatable" } }, [diag()], "当前安装元数据已损坏，无法直接重新验证。请先清除已安装组件后重新下载。", "blocked"],
    ["revalidate passes", "revalidateLocalRuntime", { local_runtime_revalidate_install: { ok: true } }, [installed()], "本机语音识别组件验证通过。", "idle"],
    ["revalidate while a restore runs follows it", "revalidateLocalRuntime", { local_runtime_revalidate_install: { ok: false, reason: "already_running" } }, [installed()], "本机语音识别组件验证通过。", "idle"],
    ["revalidate fails", "revalidateLocalRuntime", { local_runtime_revalidate_install: { ok: true } }, [diag({ blockingIssue: "组件无法启动。" }, { phase: "error" }, { status: "corrupt" })], "组件无法启动。", "error"],
    ["clear with nothing installed", "clearLocalRuntime", { local_runtime_clear_install: { ok: false, reason: "not_installed" } }, [diag()], "当前没有可清除的应用数据侧车。", "blocked"],
    ["clear while a download runs", "clearLocalRuntime", { local_runtime_clear_install: { ok: false, reason: "already_running" } }, [busy()], "组件正在下载或验证中，暂时不能清除。", "blocked"],
    ["clear", "clearLocalRuntime", { local_runtime_clear_install: { ok: true } }, [diag()], "已清除应用数据侧车，下次可重新下载安装或回退内置侧车。", "idle"],
    ["restore without a previous version", "restorePreviousLocalRuntime", { local_runtime_restore_previous: { ok: false, reason: "no_previous" } }, [installed()], "当前没有可恢复的上一版本侧车。", "blocked"],
    ["restore", "restorePreviousLocalRuntime", { local_runtime_restore_previous: { ok: true } }, [installed("1.9.0")], "已恢复上一版本的本机语音识别组件。", "idle"],
    ["restore fails", "restorePreviousLocalRuntime", { local_runtime_restore_previous: { ok: true } }, [diag({}, { phase: "error" }, { status: "corrupt" })], "恢复上一版本的本机语音识别组件失败。", "error"],
    ["the restore command fails", "restorePreviousLocalRuntime", { local_runtime_restore_previous: reject("boom") }, [diag()], `恢复上一版本语音识别组件失败：boom。${DEV_HINT}`, "error"],
  ])("%s", async (_name, action, routes, records, message, outcome) => {
    const m = mount(records, routes);
    await act(() => m.hook.result.current[action]());
    expect(m.out).toMatchObject({ message, outcome, envRefreshes: 1 });
  });

  test("clear refreshes the diagnosis after a refusal too", async () => {
    const m = mount([busy()], { local_runtime_clear_install: { ok: false, reason: "already_running" } });
    await act(() => m.hook.result.current.clearLocalRuntime());
    expect(m.diagnoses()).toBe(1);
    expect(m.hook.result.current.localRuntimeDiagnose?.install.phase).toBe("downloading");
  });
});

describe("ensure installed", () => {
  test.each<[string, "missing" | "repair", LocalRuntimeDiagnose[], Record<string, CommandRoute>, boolean, string[], { message?: string; outcome?: string }]>([
    ["already installed", "missing", [installed()], {}, true, ["ok 已检测到应用数据中的侧车运行时"], { message: "unset" }],
    [
      "no source configured",
      "missing",
      [diag({ manifestConfigured: false, manifestStatus: "missing", blockingIssue: "未配置下载源。" })],
      {},
      false,
      ["error 应用内侧车下载源当前不可用"],
      { message: "未配置下载源。", outcome: "blocked" },
    ],
    [
      "a refused manifest",
      "repair",
      [diag({ manifestStatus: "signature_invalid", manifestIssue: "签名无效。" })],
      {},
      false,
      ["error 签名无效。"],
      { message: "签名无效。", outcome: "blocked" },
    ],
    [
      "a repair that installs",
      "repair",
      [diag(), installed()],
      { local_runtime_download_sidecar: { started: true } },
      true,
      ["running 正在下载修复侧车运行时…", "ok 应用内侧车运行时已安装完成"],
      { message: "unset" },
    ],
    [
      "a GPU download running",
      "missing",
      [diag()],
      { local_runtime_download_sidecar: { started: false, reason: "cuda_download_running" } },
      false,
      ["running 正在下载本机语音识别组件…", "error GPU 加速组件正在下载，请稍后再试"],
      { message: "GPU 加速组件正在下载，请稍后再下载 / 修复语音识别组件。", outcome: "blocked" },
    ],
    [
      "the download command fails",
      "missing",
      [diag()],
      { local_runtime_download_sidecar: reject("local_runtime_state_missing") },
      false,
      ["running 正在下载本机语音识别组件…", "error 下载命令调用失败"],
      { message: `下载语音识别组件失败：local_runtime_state_missing。${DEV_HINT}`, outcome: "error" },
    ],
    [
      "a cancelled download",
      "missing",
      [diag(), cancelled],
      { local_runtime_download_sidecar: { started: true } },
      false,
      ["running 正在下载本机语音识别组件…", "error 已取消下载。"],
      { message: "已取消下载。", outcome: "blocked" },
    ],
    [
      "a failed install",
      "missing",
      [diag(), diag({}, { phase: "error" })],
      { local_runtime_download_sidecar: { started: true } },
      false,
      ["running 正在下载本机语音识别组件…", "error 本机语音识别组件安装失败"],
      { message: "本机语音识别组件安装失败，请检查下载源后重试。", outcome: "error" },
    ],
  ])("%s", async (_name, reason, records, routes, result, steps, out) => {
    const m = mount(records, routes);
    const answer = await act(() => m.hook.result.current.ensureLocalRuntimeInstalled(reason));
    expect(answer).toBe(result);
    expect(m.out.steps).toEqual(steps);
    expect(m.out).toMatchObject(out);
  });

  test("without a diagnosis the step and the message say so", async () => {
    const m = mount([], { local_runtime_diagnose: reject("Command local_runtime_diagnose not found") });
    expect(await act(() => m.hook.result.current.ensureLocalRuntimeInstalled("missing"))).toBe(false);
    expect(m.out).toMatchObject({ steps: ["error 读取应用内侧车状态失败"], message: `无法读取应用内侧车状态。${DEV_HINT}`, outcome: "error" });
  });
});
