import { describe, expect, test } from "vitest";
import { diagnosticExportNotice, runDiagnosticExport, type DiagnosticExportNotice } from "./diagnosticExport";

type Case = [name: string, exportBundle: () => Promise<string | null>, notice: DiagnosticExportNotice];

const cases: Case[] = [
  ["a chosen path", () => Promise.resolve("/home/u/kerno-diagnostic.zip"), { variant: "success", message: "已导出诊断包（语段正文等已脱敏）：/home/u/kerno-diagnostic.zip" }],
  ["a cancelled dialog", () => Promise.resolve(null), { variant: "info", message: "已取消导出诊断包" }],
  ["a rejection", () => Promise.reject("创建 zip 失败: Permission denied"), { variant: "error", error: "创建 zip 失败: Permission denied" }],
];

describe("diagnostics export", () => {
  test.each(cases)("%s", async (_name, exportBundle, notice) => {
    expect(diagnosticExportNotice(await runDiagnosticExport(exportBundle))).toEqual(notice);
  });
});
