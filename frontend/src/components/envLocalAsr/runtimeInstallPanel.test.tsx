// The "侧车组件" panel drawn from installer diagnoses: progress bar, which buttons show and when
// they are disabled, the open/closed rule, and the manual-setup link opening the diagnostics.
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import type { LocalRuntimeDiagnose } from "../../ipc/localRuntimeApi";
import { localRuntimeDiagnoseFixture as diag } from "../../test/fixtures";
import { LocalAsrRuntimeInstallPanel } from "./LocalAsrRuntimeInstallPanel";
import { ADVANCED_DIAGNOSTICS_ID, openEnvManualSetupGuide } from "../../services/asr/envLocalAsrNavigation";

const MiB = 1024 ** 2;

function show(record: LocalRuntimeDiagnose, wizardBusy = false, externalSidecarReady = false) {
  const calls: string[] = [];
  const on = (name: string) => () => void calls.push(name);
  const view = render(
    <LocalAsrRuntimeInstallPanel
      record={record}
      wizardBusy={wizardBusy}
      externalSidecarReady={externalSidecarReady}
      onDownload={on("download")}
      onCancel={on("cancel")}
      onRefresh={on("refresh")}
      onRevalidate={on("revalidate")}
      onClear={on("clear")}
      onRestorePrevious={on("restore")}
      onOpenDataFolder={on("folder")}
      onExportDiagnostics={on("export")}
      onOpenManualGuide={on("guide")}
    />,
  );
  const panel = view.container.querySelector("details") as HTMLDetailsElement;
  const buttons = () => within(panel).getAllByRole("button").map((b) => `${b.textContent}${(b as HTMLButtonElement).disabled ? " (off)" : ""}`);
  return { calls, panel, buttons };
}

afterEach(() => {
  cleanup();
  document.body.innerHTML = "";
});

describe("runtime panel", () => {
  test("a download shows its progress, locks the download button and offers cancel", () => {
    const v = show(diag({}, { phase: "downloading", message: "正在下载本机语音识别组件…", downloadedBytes: 512 * MiB, totalBytes: 1024 * MiB }));
    const bar = screen.getByRole("progressbar", { name: "侧车组件下载进度" });
    expect(bar).toHaveAttribute("aria-valuenow", "50");
    expect(bar).toHaveAttribute("aria-valuemin", "0");
    expect(bar).toHaveAttribute("aria-valuemax", "100");
    expect(screen.getByText("512 MB / 1.0 GB · 50%")).toBeInTheDocument();
    expect(screen.getByText("下载进度")).toBeInTheDocument();
    expect(v.panel.open).toBe(true);
    expect(within(v.panel).getByText("安装中")).toBeInTheDocument();
    expect(v.buttons()).toEqual(["下载 / 修复 (off)", "取消下载", "刷新状态", "打开数据目录", "导出诊断包"]);
    fireEvent.click(screen.getByRole("button", { name: "取消下载" }));
    expect(v.calls).toEqual(["cancel"]);
  });

  test("an installed runtime with a previous version: closed, maintenance buttons in order", () => {
    const v = show(diag({}, {}, { status: "installed", version: "2.0.0", previousVersion: "1.9.0", executablePath: "/d/x" }));
    expect(v.panel.open).toBe(false);
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(v.buttons()).toEqual(["下载 / 修复", "刷新状态", "重新验证", "清除组件", "恢复上一版本", "打开数据目录", "导出诊断包"]);
    for (const name of ["重新验证", "清除组件", "恢复上一版本", "下载 / 修复", "刷新状态", "打开数据目录", "导出诊断包"]) {
      fireEvent.click(screen.getByRole("button", { name }));
    }
    expect(v.calls).toEqual(["revalidate", "clear", "restore", "download", "refresh", "folder", "export"]);
  });

  test("a busy wizard disables every button", () => {
    const v = show(diag({}, {}, { status: "corrupt" }), true);
    expect(v.panel.open).toBe(true);
    expect(v.buttons()).toEqual(["下载 / 修复 (off)", "刷新状态 (off)", "打开数据目录 (off)", "导出诊断包 (off)"]);
  });

  test("without a download source the link to the manual guide replaces the download button", () => {
    const v = show(diag({ manifestConfigured: false, manifestStatus: "missing", manifestIssue: "未配置下载源。" }));
    expect(within(v.panel).getByText("尚未安装 · 应用内下载不可用")).toBeInTheDocument();
    expect(within(v.panel).getByText("未配置下载源。")).toHaveClass("env-warning");
    expect(v.buttons()).toEqual(["查看手动安装说明", "刷新状态", "打开数据目录", "导出诊断包"]);
    fireEvent.click(screen.getByRole("button", { name: "查看手动安装说明" }));
    expect(v.calls).toEqual(["guide"]);
  });

  test("another engine serving keeps the panel closed", () => {
    const v = show(diag(), false, true);
    expect(v.panel.open).toBe(false);
    expect(within(v.panel).getByText("使用当前侧车")).toBeInTheDocument();
  });
});

describe("manual setup guide", () => {
  test("opens the advanced diagnostics fold and scrolls to the utilities", () => {
    document.body.innerHTML = `<section id="env-asr-utilities"></section><details id="${ADVANCED_DIAGNOSTICS_ID}"><summary>高级诊断</summary></details>`;
    const utilities = document.getElementById("env-asr-utilities") as HTMLElement;
    utilities.scrollIntoView = vi.fn();
    openEnvManualSetupGuide();
    expect((document.getElementById(ADVANCED_DIAGNOSTICS_ID) as HTMLDetailsElement).open).toBe(true);
    expect(utilities.scrollIntoView).toHaveBeenCalledWith({ block: "start", behavior: "smooth" });
  });
});
