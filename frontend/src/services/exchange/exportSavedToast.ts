// The toast that ends every export: it names the written file, says how many frozen segments
// were left out, and in the window offers to show the file in the file manager.
import { shellCommandErrorMessage } from "../../ipc/commandError";
import { revealExportInFileManager } from "../../ipc/projectCrudApi";
import { detectRuntime } from "../../ipc/runtime";
import { showToast } from "../ui/toast";

export const REVEAL_EXPORT_LABEL = "在文件管理器中显示";

export function exportSavedMessage(what: string, path: string, frozenLeftOut = 0): string {
  return `已导出${what}：${path}${frozenLeftOut > 0 ? `（${frozenLeftOut} 条冻结语段未导出）` : ""}`;
}

export function showExportSavedToast(what: string, path: string, frozenLeftOut = 0): void {
  const reveal = () =>
    void revealExportInFileManager(path).catch((error: unknown) => showToast({ variant: "error", message: shellCommandErrorMessage(error) }));
  showToast({
    variant: "success",
    message: exportSavedMessage(what, path, frozenLeftOut),
    ...(detectRuntime() === "window" ? { action: { label: REVEAL_EXPORT_LABEL, onClick: reveal } } : {}),
  });
}
