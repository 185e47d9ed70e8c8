// The term list of the glossary page: loading with a debounced backend search, client-side filter
// and order, the term editor, batch selection with batch delete and hot-word switching.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  glossaryAdd,
  glossaryDelete,
  glossaryDeleteBatch,
  glossaryHotwordsPreview,
  glossaryList,
  glossarySetHotwordBatch,
  glossaryUpdate,
  type GlossaryHotwordsPreview,
  type GlossaryTerm,
} from "../../ipc/glossaryApi";
import {
  batchResultMessage,
  filterAndSortGlossaryTerms,
  GLOSSARY_DISPLAY_CAP,
  GLOSSARY_SEARCH_DEBOUNCE_MS,
  hotwordBatchResultMessage,
  isHotword,
  type GlossaryHotwordFilter,
  type GlossaryListSortMode,
} from "../../services/glossary/glossaryTermList";
import { humanizeInvokeError } from "../../services/ui/humanizeInvokeError";
import { useBatchSelection } from "./useBatchSelection";
import { useGlossaryActionState } from "./glossaryActionLines";

export type GlossaryEditorDraft = { term: string; aliases: string; domain: string; note: string; hotwordEnabled: boolean };

export const EMPTY_GLOSSARY_DRAFT: GlossaryEditorDraft = { term: "", aliases: "", domain: "", note: "", hotwordEnabled: true };

export function draftFromTerm(t: GlossaryTerm): GlossaryEditorDraft {
  return { term: t.term ?? "", aliases: t.aliases ?? "", domain: t.domain ?? "", note: t.note ?? "", hotwordEnabled: isHotword(t) };
}

export function useGlossaryTermController() {
  const [terms, setTerms] = useState<GlossaryTerm[]>([]);
  const [searchQuery, setSearchQueryState] = useState("");
  const [hotwordFilter, setHotwordFilterState] = useState<GlossaryHotwordFilter>("all");
  const [sortMode, setSortMode] = useState<GlossaryListSortMode>("updated");
  const [preview, setPreview] = useState<GlossaryHotwordsPreview | null>(null);
  const [previewLoaded, setPreviewLoaded] = useState(false);
  const [loadError, setLoadError] = useState("");
  const [editingId, setEditingId] = useState<number | null>(null);
  const [draft, setDraft] = useState<GlossaryEditorDraft>(EMPTY_GLOSSARY_DRAFT);
  const actions = useGlossaryActionState();
  const { setError, setStatus, run } = actions;
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const scheduled = useRef("");
  const editingRef = useRef<number | null>(null);
  editingRef.current = editingId;

  const refresh = useCallback(async (query?: string) => {
    setLoadError("");
    try {
      setTerms(await glossaryList(query ?? null));
      try {
        setPreview(await glossaryHotwordsPreview());
      } catch {
        // A failed summary keeps the previous one.
      }
      setPreviewLoaded(true);
    } catch (e) {
      setLoadError(humanizeInvokeError(e));
    }
  }, []);

  useEffect(() => {
    void refresh();
    return () => {
      if (timer.current) clearTimeout(timer.current);
    };
  }, [refresh]);

  const matched = useMemo(() => filterAndSortGlossaryTerms(terms, searchQuery, hotwordFilter, sortMode), [terms, searchQuery, hotwordFilter, sortMode]);
  const visible = useMemo(() => matched.slice(0, GLOSSARY_DISPLAY_CAP), [matched]);
  const byId = useMemo(() => new Map(terms.map((t) => [t.id, t])), [terms]);
  const termIds = useMemo(() => terms.map((t) => t.id), [terms]);
  const visibleIds = useMemo(() => visible.map((t) => t.id), [visible]);
  const selection = useBatchSelection(termIds, visibleIds);
  const { checked, update: updateChecked } = selection;
  const checkedTerms = checked.map((id) => byId.get(id)).filter((t): t is GlossaryTerm => t !== undefined);
  const selectAllMatches = useCallback(() => updateChecked(matched.map((t) => t.id)), [matched, updateChecked]);

  const setSearchQuery = useCallback(
    (text: string) => {
      setSearchQueryState(text);
      updateChecked([]);
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      const trimmed = text.trim();
      if (trimmed === scheduled.current) return;
      scheduled.current = trimmed;
      timer.current = setTimeout(() => {
        timer.current = null;
        void refresh(trimmed === "" ? undefined : trimmed);
      }, GLOSSARY_SEARCH_DEBOUNCE_MS);
    },
    [refresh, updateChecked],
  );

  const setHotwordFilter = useCallback((f: GlossaryHotwordFilter) => {
    setHotwordFilterState(f);
    updateChecked([]);
  }, [updateChecked]);

  const resetEditor = useCallback(() => {
    setEditingId(null);
    setDraft(EMPTY_GLOSSARY_DRAFT);
  }, []);

  const startEdit = useCallback((t: GlossaryTerm) => {
    setEditingId(t.id);
    setDraft(draftFromTerm(t));
    setStatus("");
    setError("");
  }, [setError, setStatus]);

  const save = useCallback(() => {
    if (draft.term.trim() === "") return Promise.resolve();
    const fields = { aliases: draft.aliases.trim(), domain: draft.domain.trim(), note: draft.note.trim(), hotwordEnabled: draft.hotwordEnabled };
    const id = editingId;
    return run(async () => {
      if (id !== null) {
        await glossaryUpdate(id, draft.term.trim(), fields);
        setStatus("已保存修改。");
      } else {
        await glossaryAdd(draft.term.trim(), fields);
        setStatus("已添加词条。");
        resetEditor();
      }
      await refresh();
    });
  }, [draft, editingId, refresh, resetEditor, run, setStatus]);

  const deleteEdited = useCallback(() => {
    const id = editingId;
    if (id === null) return;
    void (async () => {
      try {
        await glossaryDelete(id);
        if (editingRef.current === id) resetEditor();
        updateChecked((prev) => prev.filter((x) => x !== id));
        await refresh();
        setStatus("已删除。");
      } catch (e) {
        setError(humanizeInvokeError(e));
      }
    })();
  }, [editingId, refresh, resetEditor, setError, setStatus, updateChecked]);

  const requestBatchDelete = useCallback(() => {
    if (!selection.deleteConfirm) {
      selection.armDelete();
      return Promise.resolve();
    }
    const ids = [...checked];
    return run(async () => {
      const result = await glossaryDeleteBatch(ids);
      if (editingRef.current !== null && ids.includes(editingRef.current)) resetEditor();
      updateChecked([]);
      await refresh();
      setStatus(batchResultMessage(result.requested, result.affected));
    });
  }, [checked, selection, refresh, resetEditor, run, setStatus, updateChecked]);

  const syncDraftHotword = useCallback((ids: number[], enabled: boolean) => {
    if (editingRef.current !== null && ids.includes(editingRef.current)) setDraft((d) => ({ ...d, hotwordEnabled: enabled }));
  }, []);

  const batchSetHotword = useCallback((enabled: boolean) => {
    const ids = checkedTerms.filter((t) => isHotword(t) !== enabled).map((t) => t.id);
    if (ids.length === 0) return Promise.resolve();
    return run(async () => {
      const result = await glossarySetHotwordBatch(ids, enabled);
      syncDraftHotword(ids, enabled);
      await refresh();
      setStatus(hotwordBatchResultMessage(enabled, result.requested, result.affected));
    });
  }, [checkedTerms, refresh, run, setStatus, syncDraftHotword]);

  const toggleRowHotword = useCallback((t: GlossaryTerm) => {
    const enabled = !isHotword(t);
    return (async () => {
      setError("");
      try {
        const result = await glossarySetHotwordBatch([t.id], enabled);
        syncDraftHotword([t.id], enabled);
        await refresh();
        if (result.affected === 0) setError("未能更新该术语的热词状态。");
      } catch (e) {
        setError(humanizeInvokeError(e));
      }
    })();
  }, [refresh, setError, syncDraftHotword]);

  return {
    terms,
    matched,
    visible,
    searchQuery,
    setSearchQuery,
    hotwordFilter,
    setHotwordFilter,
    sortMode,
    setSortMode,
    preview,
    previewLoaded,
    loadError,
    refresh,
    selection,
    checkedTerms,
    byId,
    selectAllMatches,
    editingId,
    draft,
    setDraft,
    resetEditor,
    startEdit,
    save,
    deleteEdited,
    requestBatchDelete,
    batchSetHotword,
    toggleRowHotword,
    actions,
  };
}

export type GlossaryTermController = ReturnType<typeof useGlossaryTermController>;
