// The edit-history panel's state: the project's newest edit-log rows, loaded on every opening, and
// the restore of a row's snapshot into the open file behind a confirmation.
import { useCallback, useEffect, useRef, useState } from "react";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { projectListEditLog } from "../ipc/projectCrudApi";
import type { EditLogEntryDto } from "../ipc/projectTypes";
import { canRestoreEditLogRow } from "../services/editor/editHistoryFormat";

export const EDIT_HISTORY_LIMIT = 50;

export type EditorEditHistoryInput = {
  projectId: string | null;
  fileId: string | null;
  projectBusy: boolean;
  onRestoreVersion: (editLogId: number) => Promise<void>;
};

export type EditorEditHistory = {
  historyOpen: boolean;
  historyBusy: boolean;
  historyError: string;
  historyRows: EditLogEntryDto[];
  restoreTarget: EditLogEntryDto | null;
  restoreBusy: boolean;
  historyDisabled: boolean;
  loadEditHistory: () => Promise<void>;
  toggleHistory: () => void;
  setHistoryOpen: (open: boolean) => void;
  requestRestore: (row: EditLogEntryDto) => void;
  cancelRestore: () => void;
  confirmRestore: () => Promise<void>;
  canRestoreRow: (row: EditLogEntryDto) => boolean;
};

export function useEditorEditHistory(input: EditorEditHistoryInput): EditorEditHistory {
  const [historyOpen, setHistoryOpen] = useState(false);
  const [historyBusy, setHistoryBusy] = useState(false);
  const [historyError, setHistoryError] = useState("");
  const [historyRows, setHistoryRows] = useState<EditLogEntryDto[]>([]);
  const [restoreTarget, setRestoreTarget] = useState<EditLogEntryDto | null>(null);
  const [restoreBusy, setRestoreBusy] = useState(false);
  const live = useRef({ input, restoreTarget, restoreBusy });
  live.current = { input, restoreTarget, restoreBusy };

  // Another file or project starts with a fresh panel.
  const { projectId, fileId } = input;
  useEffect(() => {
    setHistoryOpen(false);
    setHistoryError("");
    setHistoryRows([]);
    setRestoreTarget(null);
  }, [projectId, fileId]);

  const loadEditHistory = useCallback(async () => {
    const id = live.current.input.projectId;
    if (!id) return;
    setHistoryBusy(true);
    setHistoryError("");
    try {
      setHistoryRows(await projectListEditLog(id, EDIT_HISTORY_LIMIT));
    } catch (error) {
      setHistoryError(shellCommandErrorMessage(error));
    } finally {
      setHistoryBusy(false);
    }
  }, []);

  const canRestoreRow = useCallback((row: EditLogEntryDto) => canRestoreEditLogRow(row, input.fileId, input.projectBusy), [input.fileId, input.projectBusy]);

  const toggleHistory = useCallback(() => {
    const opening = !historyOpen;
    setHistoryOpen(opening);
    if (opening) void loadEditHistory();
  }, [historyOpen, loadEditHistory]);

  const requestRestore = useCallback((row: EditLogEntryDto) => {
    const { fileId: f, projectBusy } = live.current.input;
    if (canRestoreEditLogRow(row, f, projectBusy)) setRestoreTarget(row);
  }, []);

  const cancelRestore = useCallback(() => {
    if (!live.current.restoreBusy) setRestoreTarget(null);
  }, []);

  const confirmRestore = useCallback(async () => {
    const target = live.current.restoreTarget;
    if (!target || live.current.restoreBusy) return;
    setRestoreBusy(true);
    live.current.restoreBusy = true;
    setHistoryError("");
    try {
      await live.current.input.onRestoreVersion(target.id);
      setRestoreTarget(null);
      void loadEditHistory();
    } catch (error) {
      setHistoryError(shellCommandErrorMessage(error));
    } finally {
      setRestoreBusy(false);
      live.current.restoreBusy = false;
    }
  }, [loadEditHistory]);

  return {
    historyOpen,
    historyBusy,
    historyError,
    historyRows,
    restoreTarget,
    restoreBusy,
    historyDisabled: input.projectBusy || !input.projectId,
    loadEditHistory,
    toggleHistory,
    setHistoryOpen,
    requestRestore,
    cancelRestore,
    confirmRestore,
    canRestoreRow,
  };
}
