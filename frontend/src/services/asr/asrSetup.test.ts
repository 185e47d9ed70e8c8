// The setup wizard: steps and outcome read from diagnosis reports, the free-space text, and the
// one-click and adoption runs against a scripted context.
import { describe, expect, test } from "vitest";
import type { AsrSetupReport } from "../../ipc/asrSetupApi";
import type { LocalRuntimeDiagnose } from "../../ipc/localRuntimeApi";
import { asrSetupReportFixture, supervisorSnapshotFixture } from "../../test/fixtures";
import { formatDiskFree, initialSetupSteps, outcomeFromReport, patchSetupStep, stepsFromReport, type AsrSetupOverlay, type AsrSetupStep } from "./asrSetupSteps";
import type { AsrHealthCapabilities } from "./asrHealth";
import { runAcceptForeignPortService, runOneClickPhases, type OneClickContext, type SelectedModelSnapshot } from "./oneClickAsrPrepare";

const LABEL = "PocketSphinx 英语模型（en-US）";

const reportFixture = asrSetupReportFixture;

const overlay = (over: Partial<AsrSetupOverlay> = {}): AsrSetupOverlay => ({
  prepareBusy: false,
  prepareCancelling: false,
  prepareWizardDetail: "",
  selectedModelReady: false,
  shippedModelSetup: true,
  ...over,
});

const view = (steps: AsrSetupStep[]) => Object.fromEntries(steps.map((s) => [s.id, `${s.status} ${s.detail}`.trim()]));

describe("steps and outcome from a diagnosis", () => {
  test("a ready engine with the selected model: every step done, outcome ready", () => {
    const r = reportFixture();
    const o = overlay({ selectedModelReady: true });
    expect(view(stepsFromReport(r, o))).toEqual({
      diagnose: "ok 侧车已就绪",
      sidecar: "skipped 侧车进程已连接",
      health: "ok PocketSphinx 运行时已加载（不含模型权重）",
      model: "ok 当前所选模型已就绪",
      done: "ok 可开始转写",
    });
    expect(outcomeFromReport(r, o)).toBe("ready");
  });

  test.each<[string, AsrSetupReport, Partial<AsrSetupOverlay>, Record<string, string>, string]>([
    [
      "a foreign service on the port with a blocking issue",
      reportFixture(
        { portStatus: "foreign", portDetail: "8741 被 python3（pid 42）占用", blockingIssue: "8741 端口被其他程序占用。", supervisor: supervisorSnapshotFixture({ phase: "degraded" }) },
        { healthReachable: false, funasrReady: false },
      ),
      {},
      { sidecar: "error 8741 被 python3（pid 42）占用", health: "pending 待检测", model: "pending 待识别引擎就绪", done: "pending" },
      "blocked",
    ],
    [
      "a corrupt engine",
      reportFixture({ sidecarIntegrity: "corrupt", supervisor: supervisorSnapshotFixture({ phase: "stopped", lastErrorCode: "spawn_failed" }) }, { healthReachable: false }),
      {},
      { sidecar: "error 内置侧车包损坏" },
      "error",
    ],
    [
      "a launch that lost its health",
      reportFixture({ supervisor: supervisorSnapshotFixture({ phase: "degraded", lastErrorCode: "health_lost" }) }, { healthReachable: false }),
      {},
      { sidecar: "error 侧车曾就绪但后续 /health 不可用。", health: "pending 待检测" },
      "idle",
    ],
    [
      "an engine still warming up",
      reportFixture({ supervisor: supervisorSnapshotFixture({ phase: "warming" }) }, { healthReachable: false }),
      {},
      { sidecar: "running 侧车预热中" },
      "idle",
    ],
    [
      "no engine shipped and none reachable",
      reportFixture({ bundledAvailable: false, supervisor: supervisorSnapshotFixture({ phase: "idle", executableSource: "none" }) }, { healthReachable: false }),
      {},
      { sidecar: "skipped 无内置侧车包" },
      "idle",
    ],
    [
      "a reachable engine without its runtime",
      reportFixture({}, { funasrReady: false }),
      {},
      { health: "error PocketSphinx 未就绪", model: "pending 待 PocketSphinx 就绪" },
      "error",
    ],
    [
      "the main model cached without the voice-activity model",
      reportFixture({}, { funasrVadModelCached: false }),
      {},
      { model: "error VAD 模型未完成" },
      "idle",
    ],
    ["low disk with the runtime ready", reportFixture({ diskLow: true }, { funasrDefaultModelCached: false }), {}, { model: "error 磁盘空间不足" }, "idle"],
    ["the model still to copy", reportFixture({}, { funasrDefaultModelCached: false }), {}, { model: "pending 待从安装包复制" }, "idle"],
    ["the model still to download", reportFixture({}, { funasrDefaultModelCached: false }), { shippedModelSetup: false }, { model: "pending 待下载模型" }, "idle"],
    [
      "a preparation running",
      reportFixture({ supervisor: supervisorSnapshotFixture({ preparePhase: "running", prepareJobId: "j7" }) }),
      { prepareBusy: true, prepareWizardDetail: "正在下载模型（40%）", shippedModelSetup: false, selectedModelReady: true },
      { diagnose: "ok 模型下载中（j7）", model: "running 正在下载模型（40%）", done: "pending" },
      "idle",
    ],
    [
      "a stale copy",
      reportFixture({ supervisor: supervisorSnapshotFixture({ preparePhase: "stale" }) }),
      { prepareCancelling: true },
      { diagnose: "ok 内置模型复制可能卡住", model: "running 正在复制内置模型…" },
      "idle",
    ],
  ])("%s", (_case, report, over, expected, outcome) => {
    const o = overlay(over);
    expect(view(stepsFromReport(report, o))).toMatchObject(expected);
    expect(outcomeFromReport(report, o)).toBe(outcome);
  });

  test.each([
    [null, "未知"],
    [1.25 * 1024 ** 3, "1.3 GB"],
    [1024 ** 3, "1.0 GB"],
    [300.7 * 1024 ** 2, "300 MB"],
    [2047, "1 KB"],
  ])("free space %s reads %s", (bytes, text) => {
    expect(formatDiskFree(bytes)).toBe(text);
  });
});

// A scripted machine for the runs: what the diagnosis, the health and the model snapshot answer.
type Machine = {
  reports: (AsrSetupReport | null)[];
  health: (Partial<AsrHealthCapabilities> | null)[];
  snapshots: Partial<SelectedModelSnapshot>[];
  pollOk?: boolean[];
  copy?: { ok: true; message: string } | { ok: false; message: string; noPack: boolean };
  apply?: { ok: true; ready: boolean; message: string } | { ok: false; message: string; manualRestart?: boolean };
  syncRestarts?: boolean;
  shippedTarget?: boolean;
  runtime?: LocalRuntimeDiagnose["installed"]["status"];
  // What the engine that answered last called itself; PocketSphinx unless given (null: none said).
  engineName?: string | null;
};

function runContext(m: Machine) {
  let steps = initialSetupSteps();
  const log: string[] = [];
  const out = { message: "", outcome: "idle", ack: false };
  const next = <T>(list: T[]): T => (list.length > 1 ? list.shift()! : list[0]);
  const ctx: OneClickContext = {
    patch: (id, status, detail) => void (steps = patchSetupStep(steps, id, status, detail)),
    resetSteps: () => void (steps = initialSetupSteps()),
    setMessage: (message) => void (out.message = message),
    setOutcome: (outcome) => void (out.outcome = outcome),
    acknowledgeConflict: (on) => void (out.ack = on),
    diagnose: async () => next(m.reports),
    fullRefresh: async () => void log.push("full"),
    lightRefresh: async () => void log.push("light"),
    selection: () => ({ selectedHubModelId: "iic/x", catalogStatus: null, recognitionLanguage: "zh", asyncTranscribeCapable: true }),
    snapshot: async () => ({ hub: "iic/x", label: LABEL, ready: false, sidecarMatchesSelection: true, diskPrepared: false, ...next(m.snapshots) }),
    readHealth: async () => {
      const h = next(m.health);
      return h ? ({ funasr_ready: true, ...h } as AsrHealthCapabilities) : null;
    },
    pollUntilHealth: async () => (m.pollOk ? next(m.pollOk) : true),
    retrySidecar: async () => void log.push("retry"),
    syncToPreferredHub: async () => {
      log.push("sync");
      return m.syncRestarts ?? false;
    },
    applyHub: async () => {
      log.push("apply");
      return m.apply ?? { ok: true, ready: true, message: "ok" };
    },
    copyPack: async (onLabel) => {
      log.push("copy");
      onLabel("正在准备内置语音模型… 45%");
      return m.copy ?? { ok: true, message: "copied" };
    },
    prepareModel: async () => void log.push("prepare"),
    ensureRuntime: async (reason) => {
      log.push(`runtime:${reason}`);
      return false;
    },
    runtimeDiagnose: async () => {
      log.push("runtime-diagnose");
      return m.runtime ? ({ installed: { status: m.runtime } } as LocalRuntimeDiagnose) : null;
    },
    engineName: () => (m.engineName === undefined ? "PocketSphinx" : m.engineName),
    sleep: async (ms) => void log.push(`sleep:${ms}`),
    shippedTarget: m.shippedTarget ?? true,
    packaged: true,
  };
  return { ctx, log, out, steps: () => view(steps) };
}

describe("one-click preparation", () => {
  test("everything ready ends after the diagnosis with the ready message", async () => {
    const r = runContext({ reports: [reportFixture()], health: [{}], snapshots: [{ ready: true }] });
    await runOneClickPhases(r.ctx);
    expect(r.out).toMatchObject({ message: "本机 ASR 已就绪，无需重复准备；可直接开始转写。", outcome: "ready" });
    expect(r.steps()).toMatchObject({ sidecar: "skipped 侧车进程已连接", model: `skipped ${LABEL} 与辅助模型已在缓存中`, done: "ok 本机 ASR 已可用于转写" });
    expect(r.log).toEqual(["sync", "light", "light"]);
  });

  test("a foreign port that answers as the engine is taken as the engine's and the run goes on", async () => {
    const foreign = reportFixture({ portStatus: "foreign", blockingIssue: null }, { funasrReady: false });
    const r = runContext({ reports: [foreign], health: [{ funasr_ready: false }], snapshots: [{}, {}, { diskPrepared: true }] });
    await runOneClickPhases(r.ctx);
    expect(r.log).toEqual(["sync", "light"]);
    expect(r.steps()).toMatchObject({ sidecar: "skipped 侧车已在运行或无需启动", model: `skipped ${LABEL} 与辅助模型已在缓存中` });
    expect(r.out.outcome).toBe("ready");
    expect(r.out.message).toBe("一键准备完成，可直接开始转写。");
  });

  test("a foreign port without health and with a blocking issue blocks with the port detail", async () => {
    const foreign = reportFixture({ portStatus: "foreign", portDetail: "8741 被 nginx 占用", blockingIssue: "端口冲突" }, { healthReachable: false });
    const r = runContext({ reports: [foreign], health: [null], snapshots: [{}] });
    await runOneClickPhases(r.ctx);
    expect(r.out).toMatchObject({ message: "8741 被 nginx 占用", outcome: "blocked" });
    expect(r.steps().sidecar).toBe("error 8741 被 nginx 占用");
  });

  test("an engine that is not running is started, waited for and then copied to", async () => {
    const down = reportFixture({ portStatus: "free" }, { healthReachable: false, funasrReady: false });
    const r = runContext({ reports: [down], health: [null], snapshots: [{}, {}, {}, { ready: true }] });
    await runOneClickPhases(r.ctx);
    expect(r.log).toEqual(["retry", "sleep:1500", "sync", "copy", "light", "light"]);
    expect(r.steps()).toMatchObject({
      sidecar: "ok 内置侧车进程已连接",
      health: "ok PocketSphinx 运行时已加载（不含模型权重）",
      model: `ok ${LABEL} 与辅助模型已就绪`,
      done: "ok 本机 ASR 已可用于转写",
    });
    expect(r.out).toMatchObject({ outcome: "ready", message: "一键准备完成，可直接开始转写。" });
  });

  test("an engine that never loads its runtime times out on the health step", async () => {
    const r = runContext({ reports: [reportFixture({}, { healthReachable: false })], health: [null], snapshots: [{}], pollOk: [false], engineName: null });
    await runOneClickPhases(r.ctx);
    expect(r.steps().health).toBe("error 超时：识别引擎运行时未就绪");
    expect(r.out).toMatchObject({ outcome: "error", message: "侧车已尝试启动，但识别引擎运行时仍未就绪。请查看「ASR 状态」或导出诊断包。" });
  });

  test("a start that was not made or was refused is not reported as tried", async () => {
    const notStarted = runContext({ reports: [reportFixture({}, { healthReachable: false })], health: [null], snapshots: [{}], pollOk: [false], shippedTarget: false, engineName: null });
    await runOneClickPhases(notStarted.ctx);
    expect(notStarted.log).not.toContain("retry");
    expect(notStarted.steps().sidecar).toBe("skipped 侧车已在运行或无需启动");
    expect(notStarted.out).toMatchObject({ outcome: "error", message: "本机 ASR 的识别引擎运行时仍未就绪（本次未启动侧车）。请点「重试内置侧车」，或查看「ASR 状态」、导出诊断包。" });

    const refused = runContext({ reports: [reportFixture({}, { healthReachable: false })], health: [null], snapshots: [{}], pollOk: [true] });
    refused.ctx.retrySidecar = async () => Promise.reject("另一个 Kerno 进程正在管理本机 ASR 侧车，请在该进程的窗口中操作。");
    await runOneClickPhases(refused.ctx);
    expect(refused.steps().sidecar).toBe("error 另一个 Kerno 进程正在管理本机 ASR 侧车，请在该进程的窗口中操作。");
    expect(refused.steps().health).not.toMatch(/^ok/);
    expect(refused.out).toMatchObject({ outcome: "error", message: "内置侧车未能启动：另一个 Kerno 进程正在管理本机 ASR 侧车，请在该进程的窗口中操作。" });
  });

  test.each<[string, Partial<Machine>, string]>([
    [
      "started, no engine shipped, runtime installed",
      { runtime: "installed" },
      "已检测到应用数据侧车并已尝试启动，但识别引擎运行时仍未就绪。请查看组件状态与诊断信息后重试。",
    ],
    [
      "not started, no engine shipped, runtime installed",
      { runtime: "installed", shippedTarget: false },
      "已检测到应用数据侧车，但识别引擎运行时仍未就绪（本次未启动侧车）。请点「重试内置侧车」，或查看组件状态与诊断信息后重试。",
    ],
    [
      "no engine shipped, no runtime installed",
      { runtime: "missing" },
      "未检测到可用侧车。请在「环境 → 本机 ASR」完成「一键准备本机 ASR」，或通过「下载 / 修复语音识别组件」安装应用数据侧车。",
    ],
  ])("a health wait that times out, %s: the runtime diagnosis picks the message", async (_name, over, message) => {
    const report = reportFixture({ bundledAvailable: false, portStatus: "free" }, { healthReachable: false });
    const r = runContext({ reports: [report, report], health: [null], snapshots: [{}], pollOk: [false], engineName: null, ...over });
    r.ctx.ensureRuntime = async () => true;
    await runOneClickPhases(r.ctx);
    expect(r.log).toContain("runtime-diagnose");
    expect(r.steps().health).toBe("error 超时：识别引擎运行时未就绪");
    expect(r.out).toMatchObject({ outcome: "error", message });
  });

  test("low disk in the model phase blocks before any copy", async () => {
    const r = runContext({ reports: [reportFixture(), reportFixture({ diskLow: true })], health: [{}], snapshots: [{}] });
    await runOneClickPhases(r.ctx);
    expect(r.steps().model).toBe("error 磁盘可用空间不足");
    expect(r.out).toMatchObject({ outcome: "blocked", message: "磁盘空间不足，无法复制内置模型。请清理后重试。" });
    expect(r.log).not.toContain("copy");
  });

  test("a copy that fails ends with its message; a missing pack falls back to a preparation", async () => {
    const failing = runContext({ reports: [reportFixture()], health: [{}], snapshots: [{}], copy: { ok: false, message: "复制后仍缺少完整模型：x（请确认安装包未损坏）。", noPack: false } });
    await runOneClickPhases(failing.ctx);
    expect(failing.out).toMatchObject({ outcome: "error", message: "复制后仍缺少完整模型：x（请确认安装包未损坏）。" });
    const noPack = runContext({ reports: [reportFixture()], health: [{}], snapshots: [{}, {}, {}, { ready: true }], copy: { ok: false, message: "无", noPack: true } });
    await runOneClickPhases(noPack.ctx);
    expect(noPack.log).toEqual(expect.arrayContaining(["copy", "prepare"]));
    expect(noPack.steps().model).toBe(`ok ${LABEL} 与辅助模型已就绪`);
    expect(noPack.out.outcome).toBe("ready");
  });

  test("an engine on another model is switched; a failed switch that needs a manual restart blocks", async () => {
    const r = runContext({
      reports: [reportFixture()],
      health: [{}],
      snapshots: [{ sidecarMatchesSelection: false }],
      apply: { ok: false, message: "侧车重启失败：x。", manualRestart: true },
      shippedTarget: false,
    });
    await runOneClickPhases(r.ctx);
    expect(r.steps().model).toBe("error 侧车模型切换失败");
    expect(r.out).toMatchObject({ outcome: "blocked", message: "侧车重启失败：x。" });
  });

  test("no engine shipped and none reachable asks the runtime installer, which is not available", async () => {
    const r = runContext({ reports: [reportFixture({ bundledAvailable: false }, { healthReachable: false })], health: [null], snapshots: [{}] });
    await runOneClickPhases(r.ctx);
    expect(r.log).toEqual(["runtime:missing", "light"]);
  });

  test("an unexpected failure is reported on the done step", async () => {
    const r = runContext({ reports: [reportFixture()], health: [{}], snapshots: [{}] });
    r.ctx.readHealth = async () => {
      throw new Error("boom");
    };
    await runOneClickPhases(r.ctx);
    expect(r.steps().done).toBe("error 一键准备过程中出现未处理异常");
    expect(r.out).toMatchObject({ outcome: "error", message: "一键准备失败：boom" });
  });
});

describe("adopting the service on 8741", () => {
  test.each<[string, Partial<AsrHealthCapabilities> | null, Partial<SelectedModelSnapshot>[], string, string]>([
    ["not the engine", null, [{}], "error", "8741 上的服务无法按 kerno-asr 解析，无法继续使用。"],
    ["runtime not loaded", { funasr_ready: false, engine: "PocketSphinx" }, [{}], "blocked", "8741 上的当前服务可达，但 PocketSphinx 运行时尚未就绪，无法继续使用。"],
    ["ready", {}, [{ ready: true }], "ready", "当前 8741 服务已就绪，无需重复准备。"],
    ["on another model", {}, [{ sidecarMatchesSelection: false }], "blocked", `8741 上的服务未加载所选模型（${LABEL}）。请先在环境页应用所选模型，或改用内置侧车。`],
    ["copied and ready", {}, [{}, { diskPrepared: true }], "ready", "已使用当前 8741 服务，可直接开始转写。"],
    ["copied but incomplete", {}, [{}], "blocked", "已使用当前 8741 服务，但内置模型尚未完全复制完成，请重启应用或点「一键准备」。"],
  ])("%s", async (_case, health, snapshots, outcome, message) => {
    const r = runContext({ reports: [reportFixture()], health: [health], snapshots });
    await runAcceptForeignPortService(r.ctx);
    expect(r.out).toMatchObject({ outcome, message });
    expect(r.steps().sidecar).toBe("skipped 使用当前 8741 服务");
    expect(r.out.ack).toBe(outcome === "ready" || message.startsWith("已使用"));
  });
});
