// Moving many terms at once: the bulk add from pasted text, the table import through the backend's
// file dialog, and the CSV export of the loaded terms. Shares the term workspace's busy, status
// and error lines.
import { useCallback, useMemo, useState } from "react";
import { glossaryAddBatch, glossaryImportFromFile } from "../../ipc/glossaryApi";
import { exportTextFile } from "../../ipc/projectCrudApi";
import { isShellRuntime } from "../../ipc/runtime";
import { buildGlossaryCsvExport, GLOSSARY_CSV_DEFAULT_FILENAME } from "../../services/glossary/glossaryCsv";
import { splitGlossaryPasteInput } from "../../services/glossary/glossaryPaste";
import { bulkAddOutcome, formatGlossaryImportStatus } from "../../services/glossary/glossaryTermList";
import type { GlossaryTermController } from "./useGlossaryTermController";

export function useGlossaryBulkAddDialog() {
  const [open, setOpen] = useState(false);
  return { open, openDialog: useCallback(() => setOpen(true), []), closeDialog: useCallback(() => setOpen(false), []) };
}

export type GlossaryBulkAddDialogState = ReturnType<typeof useGlossaryBulkAddDialog>;

export function useGlossaryImportExport(g: GlossaryTermController, dialog: GlossaryBulkAddDialogState) {
  const [pasteText, setPasteText] = useState("");
  const pieces = useMemo(() => splitGlossaryPasteInput(pasteText), [pasteText]);
  const { run, setError, setStatus } = g.actions;

  const submitBulkAdd = useCallback(() => {
    if (pieces.length === 0) return Promise.resolve();
    return run(async () => {
      const result = (await glossaryAddBatch(pieces, true)) ?? { parsed: 0, added: 0, skippedDup: 0, skippedWrongForm: 0 };
      setPasteText("");
      await g.refresh();
      const outcome = bulkAddOutcome(result);
      if ("status" in outcome) {
        setStatus(outcome.status);
        dialog.closeDialog();
      } else {
        setError(outcome.error);
      }
    });
  }, [dialog, g, pieces, run, setError, setStatus]);

  const importFromTable = useCallback(() => {
    if (!isShellRuntime()) {
      setError("浏览器预览无法导入表格，请在桌面应用中操作。");
      return Promise.resolve();
    }
    return run(async () => {
      const result = await glossaryImportFromFile();
      if (!result) return;
      await g.refresh();
      setStatus(formatGlossaryImportStatus(result));
    });
  }, [g, run, setError, setStatus]);

  const exportCsv = useCallback(() => {
    if (!isShellRuntime()) {
      setError("浏览器预览无法导出，请在桌面应用中操作。");
      return Promise.resolve();
    }
    if (g.terms.length === 0) {
      setError("暂无术语可导出。");
      return Promise.resolve();
    }
    const content = buildGlossaryCsvExport(g.terms);
    return run(async () => {
      const path = await exportTextFile(GLOSSARY_CSV_DEFAULT_FILENAME, content);
      if (path) setStatus(`已导出至 ${path}`);
    });
  }, [g.terms, run, setError, setStatus]);

  return { pasteText, setPasteText, pieces, submitBulkAdd, importFromTable, exportCsv };
}

export type GlossaryImportExport = ReturnType<typeof useGlossaryImportExport>;
