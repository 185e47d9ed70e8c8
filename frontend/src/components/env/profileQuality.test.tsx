import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { invoke } from "../../ipc/core";
import { dismissToast, getToastSnapshot } from "../../services/ui/toast";
import { answerCommands } from "../../test/invokeRoutes";
import { EnvProfileActions } from "./EnvProfileActions";
import { EnvQualityPanel } from "./EnvQualityPanel";

vi.mock("../../ipc/core", async (importOriginal) => ({ ...(await importOriginal<typeof import("../../ipc/core")>()), invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

beforeEach(() => localStorage.clear());
afterEach(() => {
  invokeMock.mockReset();
  vi.restoreAllMocks();
  dismissToast();
});

const toasts = () => getToastSnapshot().map((t) => `${t.variant}:${t.message}`);
const report = (items: unknown[]) => ({ schemaVersion: "1", manifest: "m", asrBase: "b", items });
const QUALITY_READS = { quality_get_last_report: null, quality_get_baseline_report: null, quality_last_report_path_cmd: "/data/quality/last_eval_report.json" };

describe("profile page", () => {
  test("cancelled dialogs show nothing; a refusal shows its text; an import applies and calls back", async () => {
    const onImported = vi.fn();
    let exported: unknown = null;
    answerCommands(invokeMock, { export_settings_profile: null, import_settings_profile: null });
    render(<EnvProfileActions onImported={onImported} />);
    fireEvent.click(screen.getByRole("button", { name: "导出配置" }));
    fireEvent.click(await screen.findByRole("button", { name: "导入配置" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "导入配置" })).toBeEnabled());
    expect(toasts()).toEqual([]);

    answerCommands(invokeMock, {
      export_settings_profile: (args) => {
        exported = args.profile;
        throw "目标文件已存在，请另选文件名或先删除该文件。";
      },
      import_settings_profile: { version: 2, editor: { transcript_font_px: 30 }, local_asr: { recognition_language: "yue" } },
    });
    fireEvent.click(screen.getByRole("button", { name: "导出配置" }));
    await waitFor(() => expect(toasts()).toEqual(["error:目标文件已存在，请另选文件名或先删除该文件。"]));
    expect(exported).toMatchObject({ version: 2, editor: { transcript_font_px: 13 } });
    fireEvent.click(screen.getByRole("button", { name: "导入配置" }));
    await waitFor(() => expect(toasts()).toEqual(["success:已导入；若本机无对应密钥，请在各页重新保存。"]));
    expect(onImported).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem("kerno.p1.transcriptFontPx")).toBe("30");
    expect(localStorage.getItem("kerno.localAsr.recognitionLanguage")).toBe("yue");
  });

  test("a document that fails to apply shows the message and does not call back", async () => {
    const onImported = vi.fn();
    answerCommands(invokeMock, { import_settings_profile: { version: 3 } });
    render(<EnvProfileActions onImported={onImported} />);
    fireEvent.click(screen.getByRole("button", { name: "导入配置" }));
    await waitFor(() => expect(toasts()).toEqual(["error:仅支持导入 version=1 或 2 的 profile，当前为 3。"]));
    expect(onImported).not.toHaveBeenCalled();
  });
});

describe("quality page", () => {
  test("the gate run shows its status while running, sends the gate filter, and reports partial failures", async () => {
    let finish: (value: unknown) => void = () => undefined;
    const runArgs: unknown[] = [];
    answerCommands(invokeMock, {
      ...QUALITY_READS,
      quality_run_eval: (args) => {
        runArgs.push(args);
        return new Promise((resolve) => (finish = resolve));
      },
    });
    render(<EnvQualityPanel />);
    await screen.findByText("报告路径：/data/quality/last_eval_report.json");
    fireEvent.click(screen.getByRole("button", { name: "制控专名门禁" }));
    expect(screen.getByRole("status")).toHaveTextContent("评测进行中发版门禁：正在转写制控样例并计算术语命中");
    expect(screen.getByRole("button", { name: "刷新" })).toBeDisabled();
    expect(runArgs).toEqual([{ args: { filterId: "proper-noun-zhikong", hotwordsMode: "manifest" } }]);
    const done = report([{ id: "a", error: "超时", cerChars: null }]);
    await act(async () => finish({ report: done, hadErrors: true, reportPath: "/r.json" }));
    await screen.findByText("评测完成，部分条目失败（见下表）。");
    fireEvent.click(screen.getByRole("button", { name: "运行全量评测" }));
    expect(runArgs[1]).toEqual({ args: { filterId: null, hotwordsMode: "manifest" } });
  });

  test("a failed run shows the backend's text and clears the status; a cancelled import clears it too", async () => {
    answerCommands(invokeMock, {
      ...QUALITY_READS,
      quality_run_eval: () => {
        throw "本机 ASR 未就绪";
      },
      quality_import_report_file: null,
    });
    render(<EnvQualityPanel />);
    fireEvent.click(screen.getByRole("button", { name: "运行全量评测" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("本机 ASR 未就绪");
    expect(screen.queryByText(/正在运行全量评测/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "导入报告" }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(invokeMock.mock.calls.filter(([cmd]) => cmd === "quality_import_report_file")).toHaveLength(1);
  });

  test("declining the export confirmation calls nothing; a full export names the file", async () => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    answerCommands(invokeMock, { ...QUALITY_READS, quality_export_correction_memory_jsonl: (args) => (args.redactText ? "/r.jsonl" : "/full.jsonl") });
    render(<EnvQualityPanel />);
    fireEvent.click(screen.getByRole("button", { name: "导出纠错记忆（JSONL）" }));
    expect(confirm).toHaveBeenCalledWith("将导出脱敏 JSONL（仅保留字数，不含原文）。继续？");
    expect(invokeMock.mock.calls.some(([cmd]) => cmd === "quality_export_correction_memory_jsonl")).toBe(false);
    confirm.mockReturnValue(true);
    fireEvent.click(screen.getByRole("checkbox", { name: "导出时脱敏（不写入原文，仅字数）" }));
    fireEvent.click(screen.getByRole("button", { name: "导出纠错记忆（JSONL）" }));
    expect(confirm).toHaveBeenLastCalledWith("将导出完整纠错记忆原文。仅用于本地分析，请勿分享未脱敏文件。继续？");
    await screen.findByText("已导出纠错记忆 JSONL：/full.jsonl");
  });
});
