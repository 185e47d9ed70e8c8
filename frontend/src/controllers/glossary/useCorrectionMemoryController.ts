// The correction-memory workspace: the list with search and order, key-based batch selection,
// the pair editor, deleting pairs and accepting them as rules.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  correctionAcceptRule,
  correctionMemoryDelete,
  correctionMemoryList,
  correctionMemorySave,
  type CorrectionMemoryEntryRow,
  type CorrectionMemorySavePayload,
} from "../../ipc/correctionApi";
import {
  correctionMemoryRowKey,
  filterAndSortCorrectionMemory,
  groupCorrectionMemoryConflicts,
  parseCorrectionMemoryRowKey,
  type CorrectionMemoryKey,
} from "../../services/glossary/correctionMemoryView";
import type { GlossaryListSortMode } from "../../services/glossary/glossaryTermList";
import { humanizeInvokeError } from "../../services/ui/humanizeInvokeError";
import { useGlossaryActionState } from "./glossaryActionLines";
import { useBatchSelection } from "./useBatchSelection";

export type CorrectionMemoryDraft = { wrong: string; right: string; acceptedAsRule: boolean };
export const EMPTY_CORRECTION_DRAFT: CorrectionMemoryDraft = { wrong: "", right: "", acceptedAsRule: false };

const sameKey = (a: CorrectionMemoryKey | null, b: CorrectionMemoryKey) => a !== null && a.wrong === b.wrong && a.right === b.right;

export function buildCorrectionMemorySavePayload(draft: CorrectionMemoryDraft, editKey: CorrectionMemoryKey | null): CorrectionMemorySavePayload {
  const payload: CorrectionMemorySavePayload = { wrong: draft.wrong, right: draft.right, acceptedAsRule: draft.acceptedAsRule };
  if (editKey) {
    payload.replaceWrong = editKey.wrong;
    payload.replaceRight = editKey.right;
  }
  return payload;
}

export const canSaveCorrectionDraft = (d: CorrectionMemoryDraft) =>
  d.wrong.trim() !== "" && d.right.trim() !== "" && d.wrong.trim() !== d.right.trim();

export function useCorrectionMemoryController(sortMode: GlossaryListSortMode) {
  const [rows, setRows] = useState<CorrectionMemoryEntryRow[]>([]);
  const [searchQuery, setSearchQueryState] = useState("");
  const [editKey, setEditKey] = useState<CorrectionMemoryKey | null>(null);
  const [draft, setDraft] = useState<CorrectionMemoryDraft>(EMPTY_CORRECTION_DRAFT);
  const actions = useGlossaryActionState();
  const { setError, setStatus, run } = actions;
  const editKeyRef = useRef(editKey);
  editKeyRef.current = editKey;

  const reload = useCallback(async () => {
    setError("");
    try {
      setRows(await correctionMemoryList());
    } catch (e) {
      setError(humanizeInvokeError(e));
    }
  }, [setError]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const shown = useMemo(() => filterAndSortCorrectionMemory(rows, searchQuery, sortMode), [rows, searchQuery, sortMode]);
  const rowKeys = useMemo(() => rows.map(correctionMemoryRowKey), [rows]);
  const shownKeys = useMemo(() => shown.map(correctionMemoryRowKey), [shown]);
  const selection = useBatchSelection(rowKeys, shownKeys);
  const { checked, checkedSet, update: updateChecked } = selection;

  const setSearchQuery = useCallback((text: string) => {
    setSearchQueryState(text);
    updateChecked([]);
  }, [updateChecked]);

  const conflictGroups = useMemo(() => groupCorrectionMemoryConflicts(rows), [rows]);
  const checkedRows = rows.filter((r) => checkedSet.has(correctionMemoryRowKey(r)));
  const filterHidesRows = shown.length > 0 && shown.length < rows.length;
  const selectAllMatches = useCallback(() => updateChecked(shownKeys), [shownKeys, updateChecked]);

  const resetEditor = useCallback(() => {
    setEditKey(null);
    setDraft(EMPTY_CORRECTION_DRAFT);
  }, []);

  const startEdit = useCallback((row: CorrectionMemoryEntryRow) => {
    setEditKey({ wrong: row.wrong, right: row.right });
    setDraft({ wrong: row.wrong, right: row.right, acceptedAsRule: row.acceptedAsRule });
    setStatus("");
  }, [setStatus]);

  const save = useCallback(() => {
    if (!canSaveCorrectionDraft(draft)) return Promise.resolve();
    const payload = buildCorrectionMemorySavePayload(draft, editKey);
    return run(async () => {
      await correctionMemorySave(payload);
      await reload();
      setStatus(editKey ? "已更新纠错记忆" : "已添加纠错记忆");
      resetEditor();
    });
  }, [draft, editKey, reload, resetEditor, run, setStatus]);

  const deletePairs = useCallback((pairs: CorrectionMemoryKey[]) => {
    return run(async () => {
      let deleted = 0;
      for (const pair of pairs) {
        await correctionMemoryDelete(pair.wrong, pair.right);
        deleted += 1;
        updateChecked((prev) => prev.filter((k) => k !== correctionMemoryRowKey(pair)));
      }
      if (pairs.some((p) => sameKey(editKeyRef.current, p))) resetEditor();
      await reload();
      setStatus(deleted === 1 ? "已删除 1 条纠错记忆" : `已删除 ${deleted} 条纠错记忆`);
    });
  }, [reload, resetEditor, run, setStatus, updateChecked]);

  const deleteEdited = useCallback(() => {
    if (editKey) void deletePairs([editKey]);
  }, [deletePairs, editKey]);

  const acceptPairs = useCallback((pairs: CorrectionMemoryKey[]) => {
    if (pairs.length === 0) return Promise.resolve();
    return run(async () => {
      for (const pair of pairs) await correctionAcceptRule(pair.wrong, pair.right);
      await reload();
      if (pairs.some((p) => sameKey(editKeyRef.current, p))) setDraft((d) => ({ ...d, acceptedAsRule: true }));
      setStatus(pairs.length === 1 ? `已采纳规则：${pairs[0].wrong} → ${pairs[0].right}` : `已采纳 ${pairs.length} 条为规则`);
    });
  }, [reload, run, setStatus]);

  const acceptChecked = useCallback(() => acceptPairs(checkedRows.filter((r) => !r.acceptedAsRule).map((r) => ({ wrong: r.wrong, right: r.right }))), [acceptPairs, checkedRows]);

  const requestBatchDelete = useCallback(() => {
    if (!selection.deleteConfirm) {
      selection.armDelete();
      return Promise.resolve();
    }
    const pairs = checked.map(parseCorrectionMemoryRowKey).filter((k): k is CorrectionMemoryKey => k !== null);
    updateChecked([]);
    return deletePairs(pairs);
  }, [checked, selection, deletePairs, updateChecked]);

  return {
    rows,
    shown,
    conflictGroups,
    searchQuery,
    setSearchQuery,
    reload,
    selection,
    checkedRows,
    filterHidesRows,
    selectAllMatches,
    requestBatchDelete,
    acceptChecked,
    editKey,
    draft,
    setDraft,
    resetEditor,
    startEdit,
    save,
    deleteEdited,
    actions,
  };
}

export type CorrectionMemoryController = ReturnType<typeof useCorrectionMemoryController>;
