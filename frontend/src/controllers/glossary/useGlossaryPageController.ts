// The glossary page's controller: composes the term, import/export, memory, candidate and bundle
// controllers, and owns the inspectors, the bundle lines and the page-wide disabled flag.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { GlossaryWorkspaceId } from "../useProjectPanelWorkspaceNav";
import { useCorrectionMemoryController } from "./useCorrectionMemoryController";
import { useGlossaryBulkAddDialog, useGlossaryImportExport } from "./useGlossaryImportExport";
import { useGlossaryMineController } from "./useGlossaryMineController";
import { useGlossaryTermController } from "./useGlossaryTermController";
import { useLexiconBundleController } from "./useLexiconBundleController";

// An inspector around one editor: opened empty or on an item, closed with the editor reset, and
// closed at once when the edited item is deleted from it.
function useEditorInspector<T>(resetEditor: () => void, startEdit: (item: T) => void, deleteEdited: () => void) {
  const [open, setOpen] = useState(false);
  const openNew = useCallback(() => {
    resetEditor();
    setOpen(true);
  }, [resetEditor]);
  const openItem = useCallback((item: T) => {
    startEdit(item);
    setOpen(true);
  }, [startEdit]);
  const close = useCallback(() => {
    resetEditor();
    setOpen(false);
  }, [resetEditor]);
  const deleteFromEditor = useCallback(() => {
    setOpen(false);
    deleteEdited();
  }, [deleteEdited]);
  return { open, openNew, openItem, close, deleteFromEditor };
}

export function useGlossaryPageController(appBusy: boolean, workspaceId: GlossaryWorkspaceId) {
  const g = useGlossaryTermController();
  const bulkAdd = useGlossaryBulkAddDialog();
  const io = useGlossaryImportExport(g, bulkAdd);
  const mem = useCorrectionMemoryController(g.sortMode);
  const mine = useGlossaryMineController(useCallback(() => g.refresh(), [g.refresh]));
  const [bundleBusy, setBundleBusy] = useState(false);
  const [bundleStatus, setBundleStatus] = useState("");
  const [bundleError, setBundleError] = useState("");
  const reloadAfterImport = useCallback(() => Promise.all([g.refresh(), mem.reload()]), [g.refresh, mem.reload]);
  const bundleLines = useMemo(() => ({ setBusy: setBundleBusy, setStatus: setBundleStatus, setError: setBundleError }), []);
  const lex = useLexiconBundleController(bundleLines, reloadAfterImport);
  const termInspector = useEditorInspector(g.resetEditor, g.startEdit, g.deleteEdited);
  const memoryInspector = useEditorInspector(mem.resetEditor, mem.startEdit, mem.deleteEdited);

  const disabled = appBusy || g.actions.busy || mem.actions.busy || mine.busy || bundleBusy;

  // Switching the sub-workspace closes the inspectors and the bulk-add dialog and resets both editors.
  const resets = useRef({ term: termInspector.close, memory: memoryInspector.close, bulkAdd: bulkAdd.closeDialog });
  resets.current = { term: termInspector.close, memory: memoryInspector.close, bulkAdd: bulkAdd.closeDialog };
  const firstWorkspace = useRef(true);
  useEffect(() => {
    if (firstWorkspace.current) {
      firstWorkspace.current = false;
      return;
    }
    resets.current.term();
    resets.current.memory();
    resets.current.bulkAdd();
  }, [workspaceId]);

  return {
    g,
    io,
    bulkAdd,
    mem,
    mine,
    lex,
    disabled,
    bundleBusy,
    bundleStatus,
    bundleError,
    termInspectorOpen: termInspector.open,
    openNewTerm: termInspector.openNew,
    openTerm: termInspector.openItem,
    closeTermInspector: termInspector.close,
    deleteTermFromEditor: termInspector.deleteFromEditor,
    memoryInspectorOpen: memoryInspector.open,
    openNewMemory: memoryInspector.openNew,
    openMemory: memoryInspector.openItem,
    closeMemoryInspector: memoryInspector.close,
    deleteMemoryFromEditor: memoryInspector.deleteFromEditor,
  };
}

export type GlossaryPageController = ReturnType<typeof useGlossaryPageController>;
