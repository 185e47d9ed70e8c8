// The runtime panel's texts: download progress, status and alert lines for each installer state,
// the maintenance buttons, the external-engine test and the retained-version message.
import { describe, expect, test } from "vitest";
import type { InstallProgress } from "../../ipc/asrTypes";
import { asrSetupReportFixture, localRuntimeDiagnoseFixture as diag } from "../../test/fixtures";
import {
  buildDiskMetaLine,
  buildRuntimeInstallPresentation,
  buildRuntimeMaintenanceActions,
  computeRuntimeDownloadProgress,
  isExternalSidecarSatisfyingSetup,
} from "../asr/localAsrSetupWizardPresentation";
import { isLocalRuntimeInstallRunning, isLocalRuntimeManifestInstallBlocked } from "./localRuntimeContract";
import { retainedCurrentVersionMessage } from "./localRuntimeSetupHelpers";

const MiB = 1024 ** 2;
const GiB = 1024 ** 3;
const progress = (over: Partial<InstallProgress>): InstallProgress => ({
  phase: "downloading",
  message: "",
  downloadedBytes: null,
  totalBytes: null,
  version: null,
  error: null,
  ...over,
});

describe("download progress", () => {
  test.each([
    ["512 MiB of 1 GiB", progress({ downloadedBytes: 512 * MiB, totalBytes: GiB }), { show: true, percent: 50, label: "512 MB / 1.0 GB · 50%" }],
    ["a third rounds", progress({ downloadedBytes: 1 * MiB, totalBytes: 3 * MiB }), { show: true, percent: 33, label: "1 MB / 3 MB · 33%" }],
    ["more than the total clamps", progress({ downloadedBytes: 2 * GiB, totalBytes: GiB }), { show: true, percent: 100, label: "2.0 GB / 1.0 GB · 100%" }],
    ["no total", progress({ downloadedBytes: 5 * MiB }), { show: true, percent: 0, label: "下载中…" }],
    ["a total of 0", progress({ downloadedBytes: 0, totalBytes: 0 }), { show: true, percent: 0, label: "下载中…" }],
    ["installing", progress({ phase: "installing", downloadedBytes: GiB, totalBytes: GiB }), { show: true, percent: 50, label: "解压安装中…" }],
    ["verifying", progress({ phase: "verifying" }), { show: true, percent: 50, label: "验证中…" }],
    ["installed", progress({ phase: "installed", downloadedBytes: GiB, totalBytes: GiB }), { show: false, percent: 0, label: "" }],
    ["error", progress({ phase: "error" }), { show: false, percent: 0, label: "" }],
  ])("%s", (_name, record, expected) => {
    expect(computeRuntimeDownloadProgress(record)).toEqual(expected);
  });
});

describe("predicates", () => {
  test.each([
    ["downloading", true],
    ["installing", true],
    ["verifying", true],
    ["idle", false],
    ["installed", false],
    ["cancelled", false],
    ["error", false],
    ["Downloading", false],
  ])("phase %s running: %s", (phase, running) => {
    expect(isLocalRuntimeInstallRunning(phase)).toBe(running);
  });

  test.each([
    ["no record", null, true],
    ["not configured", diag({ manifestConfigured: false }), true],
    ["ok", diag(), false],
    ["missing manifest file", diag({ manifestStatus: "missing" }), false],
    ["error", diag({ manifestStatus: "error" }), true],
    ["incompatible", diag({ manifestStatus: "incompatible" }), true],
    ["source rejected", diag({ manifestStatus: "source_rejected" }), true],
    ["signature invalid", diag({ manifestStatus: "signature_invalid" }), true],
  ])("manifest %s blocks: %s", (_name, record, blocked) => {
    expect(isLocalRuntimeManifestInstallBlocked(record)).toBe(blocked);
  });
});

const notConfigured = (over = {}) => diag({ manifestConfigured: false, manifestStatus: "missing", availableVersion: null, ...over });
const DEV_HINT = "开发环境见「环境 → 本机 ASR」诊断，或运行 python -m kerno_asr。";

describe("install presentation", () => {
  test.each([
    [
      "a download in progress",
      diag({}, { phase: "downloading", message: "正在下载本机语音识别组件…", downloadedBytes: 512 * MiB, totalBytes: GiB }),
      false,
      { shortStatus: "安装中", statusLine: "正在下载本机语音识别组件…", needsAttention: true, showDownloadAction: true, showDownloadProgress: true, downloadProgressPercent: 50, runtimeInstallRunning: true },
    ],
    [
      "a failed upgrade keeps 1.9.0",
      diag({ availableVersion: "2.1.0" }, { phase: "error", error: "local_runtime_verify_health_timeout" }, { status: "installed", version: "1.9.0" }),
      false,
      { statusLine: "升级失败，仍保留 1.9.0", alertLine: "升级未生效：local_runtime_verify_health_timeout", shortStatus: "1.9.0", needsAttention: true },
    ],
    [
      "a failed upgrade with an issue text",
      diag({ blockingIssue: "新版本启动验证超时。" }, { phase: "error", error: "local_runtime_verify_health_timeout" }, { status: "installed", version: "1.9.0" }),
      false,
      { statusLine: "新版本启动验证超时。", alertLine: "升级未生效：local_runtime_verify_health_timeout" },
    ],
    [
      "a failed upgrade without a version",
      diag({}, { phase: "error" }, { status: "installed" }),
      false,
      { statusLine: "升级失败，仍保留 当前版本", alertLine: null, shortStatus: "已安装" },
    ],
    [
      "a corrupt runtime without detail",
      diag({}, {}, { status: "corrupt", version: "2.0.0" }),
      false,
      { statusLine: "组件损坏，请下载 / 修复或恢复上一版本。", shortStatus: "损坏", needsAttention: true, alertLine: null },
    ],
    [
      "a corrupt runtime with its inspection text and verify error",
      diag({}, {}, { status: "corrupt", detail: "可执行文件缺失", lastVerifyError: "local_runtime_verify_exit:1" }),
      false,
      { statusLine: "可执行文件缺失", alertLine: "验证失败：local_runtime_verify_exit:1" },
    ],
    [
      "installed and current",
      diag({ availableVersion: "2.0.0" }, {}, { status: "installed", version: "2.0.0" }),
      false,
      { statusLine: "已安装 2.0.0", shortStatus: "2.0.0", supplementalLines: [], alertLine: null, needsAttention: false, showDownloadAction: true },
    ],
    [
      "installed with an upgrade",
      diag({ availableVersion: "2.1.0" }, {}, { status: "installed", version: "2.0.0" }),
      false,
      { supplementalLines: ["可升级至 2.1.0"], needsAttention: true },
    ],
    [
      "installed, manifest refused",
      diag({ manifestStatus: "signature_invalid", manifestIssue: "签名无效。", manifestSignatureKeyId: "k1", availableVersion: null }, {}, { status: "installed", version: "2.0.0" }),
      false,
      { statusLine: "已安装 2.0.0", supplementalLines: ["签名 key：k1"], alertLine: "下载/升级已阻止：签名无效。", showDownloadAction: false, manifestInstallBlocked: true, needsAttention: true },
    ],
    [
      "no source, nothing installed, an issue text",
      notConfigured({ manifestIssue: "未配置下载源。" }),
      false,
      { statusLine: "尚未安装 · 应用内下载不可用", shortStatus: "应用内不可用", supplementalLines: [DEV_HINT], alertLine: "未配置下载源。", showDownloadAction: false, needsAttention: true },
    ],
    [
      "no source, nothing installed, only a blocking issue",
      notConfigured({ blockingIssue: "下载源不可用。" }),
      false,
      { statusLine: "尚未安装 · 应用内下载不可用", alertLine: "下载源不可用。" },
    ],
    [
      "no source, nothing installed, no text",
      notConfigured(),
      false,
      { statusLine: "尚未安装", supplementalLines: [DEV_HINT], alertLine: null, showDownloadAction: false },
    ],
    [
      "an alert that repeats the status line",
      diag({ manifestStatus: "missing", manifestIssue: "清单文件不存在。", blockingIssue: "清单文件不存在。" }),
      false,
      { statusLine: "清单文件不存在。", alertLine: null },
    ],
    [
      "disk figures",
      diag({ requiredDiskBytes: GiB, freeDiskBytes: 20 * GiB }),
      false,
      { statusLine: "尚未安装", shortStatus: "未安装", supplementalLines: ["安装约需 1.0 GB，可用 20.0 GB"], needsAttention: true },
    ],
    [
      "a required size without a free figure; 0 shows nothing",
      diag({ requiredDiskBytes: 300 * MiB }),
      false,
      { supplementalLines: ["安装约需 300 MB"] },
    ],
    [
      "another engine serves, nothing installed",
      diag(),
      true,
      {
        shortStatus: "使用当前侧车",
        statusLine: "转写由安装包内置侧车或本机 8741 服务提供；应用数据组件未安装。",
        supplementalLines: ["可将侧车安装到应用数据目录，便于 OTA 升级与损坏后自助修复。"],
        alertLine: null,
        needsAttention: false,
        showDownloadAction: true,
      },
    ],
    [
      "another engine serves, no source",
      notConfigured({ manifestIssue: "未配置下载源。" }),
      true,
      { shortStatus: "使用当前侧车", supplementalLines: ["应用内下载源暂不可用；当前转写不依赖应用数据侧车。"], alertLine: null, needsAttention: false, showDownloadAction: false },
    ],
    [
      "another engine serves while a download runs",
      diag({}, { phase: "verifying", message: "正在验证…" }),
      true,
      { shortStatus: "安装中", statusLine: "正在验证…", downloadProgressLabel: "验证中…", needsAttention: true },
    ],
  ])("%s", (_name, record, external, expected) => {
    expect(buildRuntimeInstallPresentation(record, { externalSidecarReady: external })).toMatchObject(expected);
  });
});

describe("maintenance buttons", () => {
  const installed = diag({}, {}, { status: "installed", version: "2.0.0", previousVersion: "1.9.0", executablePath: "/d/x/kerno-asr-sidecar" });
  test.each([
    ["installed with a previous version", installed, false, false, { canRevalidate: true, canClear: true, canRestorePrevious: true, showComponentMaintenance: true }],
    ["wizard busy", installed, true, false, { canRevalidate: false, canClear: false, canRestorePrevious: false, showComponentMaintenance: false }],
    ["install running", installed, false, true, { canRevalidate: false, canClear: false, canRestorePrevious: false, showComponentMaintenance: false }],
    ["nothing installed", diag(), false, false, { canRevalidate: false, canClear: false, canRestorePrevious: false, showComponentMaintenance: false }],
    ["corrupt without a marker", diag({}, {}, { status: "corrupt" }), false, false, { canRevalidate: false, canClear: true, canRestorePrevious: false, showComponentMaintenance: true }],
  ])("%s", (_name, record, busy, running, expected) => {
    expect(buildRuntimeMaintenanceActions(record, busy, running)).toEqual(expected);
  });
});

describe("wizard helpers", () => {
  const report = asrSetupReportFixture;
  test.each([
    ["no report", null, undefined, false],
    ["unreachable", report({}, { healthReachable: false }), true, false],
    ["the engine on the port", report({ bundledAvailable: false, sidecarIntegrity: "not_installed" }), undefined, true],
    ["a shipped engine intact", report({ portStatus: "free" }), undefined, true],
    ["a shipped engine corrupt, model not ready", report({ portStatus: "free", sidecarIntegrity: "corrupt" }), false, false],
    ["another service with the selected model ready", report({ portStatus: "foreign", bundledAvailable: false }), true, true],
  ])("external engine: %s", (_name, r, selectedReady, expected) => {
    expect(isExternalSidecarSatisfyingSetup(r, selectedReady)).toBe(expected);
  });

  test.each([
    [null, null],
    [report({ diskFreeBytes: null }), null],
    [report({ diskFreeBytes: 0 }), null],
    [report({ diskFreeBytes: 20 * GiB }), "模型目录可用 20.0 GB"],
    [report({ diskFreeBytes: 700 * MiB, diskLow: true }), "模型目录可用 700 MB（偏低）"],
  ])("disk line %#", (r, expected) => {
    expect(buildDiskMetaLine(r)).toBe(expected);
  });

  test.each([
    [diag({ availableVersion: "2.1.0" }, { phase: "error" }, { status: "installed", version: "2.0.0" }), "升级到 2.1.0失败，已保留当前版本（2.0.0）。"],
    [diag({ availableVersion: null }, { phase: "error" }, { status: "installed" }), "升级到新版本失败，已保留当前版本。"],
    [diag({}, { phase: "error" }, { status: "missing" }), null],
    [diag({}, { phase: "cancelled" }, { status: "installed", version: "2.0.0" }), null],
  ])("retained version message %#", (record, expected) => {
    expect(retainedCurrentVersionMessage(record)).toBe(expected);
  });
});
