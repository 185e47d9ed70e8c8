// The controller behind the find-and-replace panel: the search with its debounce, the matches over the
// live segment list, the active match shown in the editor, the panel's Enter keys, replacing one match
// or all of them, and the save after a replace-all that hands the backend the pair it learned.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { SegmentDto } from "../ipc/projectTypes";
import {
  applyReplaceAllToSegments,
  buildFindMatchListItems,
  buildReplaceAllPreviewRows,
  clampMatchIndex,
  collectLiteralFindMatches,
  countReviewedSegmentsReplaceAllDemotes,
  editorTextToolBlockReason,
  FIND_REPLACE_FIND_INPUT_ID,
  FIND_SEARCH_DEBOUNCE_MS,
  replaceOnceInText,
  type FindMatch,
  type FindMatchListItem,
  type ReplaceAllPreviewRow,
} from "../services/editor/findReplace";
import {
  dispatchTranscriptApplyTextsBulk,
  dispatchTranscriptFocusFindMatch,
  dispatchTranscriptReplaceCharRange,
} from "../services/editor/transcriptEditorRegistry";
import { readTranscriptTextareaSelection } from "../services/editor/transcriptSelectedText";
import { waitForSaveIdle } from "../services/editor/waitForSaveIdle";
import { toast } from "../services/ui/toast";
import { nextPaint } from "../utils/afterNextPaint";
import type { SaveSegmentsOptions } from "./segmentSavePersistPipeline";
import type { SegmentPublishApi } from "./useSegmentPublish";


export type FindReplaceDialogState =
  | { phase: "closed" }
  | {
      phase: "panel";
      findText: string;
      committedFindQuery: string;
      searchPending: boolean;
      replaceText: string;
      activeMatchIndex: number;
      matchCount: number;
      searchCommitted: boolean;
      resultItems: FindMatchListItem[];
    }
  | { phase: "replaceAllPreview"; findText: string; replaceText: string; rows: ReplaceAllPreviewRow[]; matchCount: number; reviewedCount: number; applying: ReplaceAllApplyStep | null };

// Where a confirmed replace-all stands: the texts being replaced, then the save.
export type ReplaceAllApplyStep = "replace" | "save";

export type FindReplaceDeps = {
  busy: boolean;
  currentFileId: string | null;
  // The rendered list: matches follow it.
  segments: SegmentDto[];
  publish: Pick<SegmentPublishApi, "getCurrentSegmentsSnapshot" | "publishTextBulk">;
  flushSegmentTextDrafts: () => void;
  updateSegmentText: (idx: number, text: string) => void;
  pushUndo: () => void;
  saveSegments: (options?: SaveSegmentsOptions) => Promise<boolean>;
  // A save (an autosave) is running: saveSegments would refuse to start another.
  isSaveInFlight: () => boolean;
  setSelectedIdx: (idx: number) => void;
  // Resolves once the page has drawn its next frame.
  afterPaint?: () => Promise<void>;
};

export type FindReplaceController = {
  canFindReplace: boolean;
  findReplaceBlockReason: string | null;
  findReplaceDialog: FindReplaceDialogState;
  findReplaceEditorHighlight: { segmentIdx: number; charStart: number; charEnd: number } | null;
  openFindReplace: (findText?: string, replaceText?: string) => void;
  triggerFindReplaceShortcut: () => void;
  closeFindReplace: () => void;
  setFindReplaceFindText: (text: string) => void;
  setFindReplaceReplaceText: (text: string) => void;
  findReplaceRunSearch: () => void;
  findReplaceSelectMatch: (globalIndex: number) => void;
  findReplaceGoNext: () => void;
  findReplaceGoPrev: () => void;
  findReplaceCurrent: () => void;
  findReplaceReplaceAndNext: () => void;
  findReplaceRequestReplaceAll: () => void;
  findReplaceConfirmReplaceAll: () => Promise<void>;
  findReplaceCancelReplaceAllPreview: () => void;
};

export const findReplaceBlockReasonFor = (currentFileId: string | null, busy: boolean, segmentCount: number) =>
  editorTextToolBlockReason(currentFileId, busy, segmentCount, "当前文件没有语段");

type Search = {
  open: boolean;
  preview: boolean;
  findText: string;
  replaceText: string;
  committed: string | null;
  // The committed query was searched by the user (Enter, the search button, a seed) or its matches
  // were stepped through; the debounce's commit alone leaves it false.
  searchedByUser: boolean;
  active: number;
  previewRows: ReplaceAllPreviewRow[];
  previewCount: number;
  // Reviewed segments the replace-all would return to hand-edited.
  previewReviewed: number;
  applying: ReplaceAllApplyStep | null;
};

const CLOSED_SEARCH: Search = { open: false, preview: false, findText: "", replaceText: "", committed: null, searchedByUser: false, active: -1, previewRows: [], previewCount: 0, previewReviewed: 0, applying: null };

// Focus moves to the find field once the panel has drawn, unless the user put it somewhere else
// before that frame (a press on the replace field right after Enter keeps it there, and the keys
// typed next go where they chose).
const focusFindInput = (selectText: boolean) => {
  const before = document.activeElement;
  requestAnimationFrame(() => {
    const now = document.activeElement;
    if (now !== before && now !== null && now !== document.body) return;
    const input = document.getElementById(FIND_REPLACE_FIND_INPUT_ID) as HTMLInputElement | null;
    input?.focus();
    if (selectText) input?.select();
  });
};

export function useFindReplaceController(deps: FindReplaceDeps): FindReplaceController {
  const [search, setSearchState] = useState<Search>(CLOSED_SEARCH);
  const live = useRef({ deps, search });
  live.current.deps = deps;
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const setSearch = useCallback((next: Search | ((s: Search) => Search)) => {
    const value = typeof next === "function" ? next(live.current.search) : next;
    live.current.search = value;
    setSearchState(value);
  }, []);

  const blockReason = findReplaceBlockReasonFor(deps.currentFileId, deps.busy, deps.segments.length);
  const matches = useMemo(() => (search.committed ? collectLiteralFindMatches(search.committed, deps.segments) : []), [search.committed, deps.segments]);
  const active = clampMatchIndex(search.active, matches.length);

  const actions = useMemo(() => {
    const d = () => live.current.deps;
    const s = () => live.current.search;
    const cancelTimer = () => {
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
    };
    const liveMatches = (query: string) => collectLiteralFindMatches(query, d().publish.getCurrentSegmentsSnapshot());
    const focusMatch = (m: FindMatch | undefined) => {
      if (!m) return;
      d().setSelectedIdx(m.segmentIdx);
      dispatchTranscriptFocusFindMatch(m.segmentIdx, m.charStart, m.charEnd);
    };
    const commit = (query: string, preferred: number, searchedByUser = true) => {
      d().flushSegmentTextDrafts();
      const found = liveMatches(query);
      const index = found.length === 0 ? -1 : preferred >= 0 && preferred < found.length ? preferred : 0;
      setSearch((cur) => ({ ...cur, committed: query, searchedByUser, active: index }));
      focusMatch(found[index]);
    };
    // The user moved to a match of the committed query.
    const activate = (index: number) => setSearch((c) => ({ ...c, active: index, searchedByUser: true }));
    const allowed = () => findReplaceBlockReasonFor(d().currentFileId, d().busy, d().publish.getCurrentSegmentsSnapshot().length) === null;
    const open = (findText = "", replaceText = "") => {
      if (!allowed()) return;
      cancelTimer();
      setSearch({ ...CLOSED_SEARCH, open: true, findText, replaceText });
      if (findText !== "") commit(findText, 0);
      focusFindInput(findText !== "");
    };
    const move = (delta: 1 | -1) => {
      const cur = s();
      if (!cur.committed) return;
      const found = liveMatches(cur.committed);
      if (found.length === 0) return;
      const from = clampMatchIndex(cur.active, found.length);
      const next = from < 0 ? 0 : (from + delta + found.length) % found.length;
      activate(next);
      focusMatch(found[next]);
    };
    // Steps 1–4 of a replace; the match list before it, or null when nothing was replaced.
    const replaceActive = (stopWhenUnchanged: boolean): { index: number } | null => {
      const cur = s();
      if (!cur.committed || cur.active < 0 || d().busy) return null;
      d().flushSegmentTextDrafts();
      const found = liveMatches(cur.committed);
      const index = clampMatchIndex(cur.active, found.length);
      const m = found[index];
      if (!m) return null;
      const list = d().publish.getCurrentSegmentsSnapshot();
      const text = list[m.segmentIdx]?.text ?? "";
      const len = cur.committed.length;
      const next = replaceOnceInText(text, m.charStart, len, cur.replaceText);
      if (next === text) return stopWhenUnchanged ? null : { index };
      dispatchTranscriptReplaceCharRange(m.segmentIdx, m.charStart, len, cur.replaceText);
      d().updateSegmentText(m.segmentIdx, next);
      return { index };
    };
    const replaceCurrent = () => {
      const done = replaceActive(true);
      const query = s().committed;
      if (!done || !query) return;
      const found = liveMatches(query);
      const index = clampMatchIndex(done.index, found.length);
      activate(index);
      focusMatch(found[index]);
    };
    const replaceAndNext = () => {
      const done = replaceActive(false);
      const query = s().committed;
      if (!done || !query) return;
      const found = liveMatches(query);
      const index = found.length === 0 ? -1 : (done.index + 1) % found.length;
      activate(index);
      focusMatch(found[index]);
    };
    const runSearch = () => {
      const cur = s();
      if (!cur.open || cur.preview) return;
      cancelTimer();
      commit(cur.findText, 0);
    };
    return {
      openFindReplace: open,
      triggerFindReplaceShortcut: () => {
        if (!allowed()) return;
        const cur = s();
        if (cur.preview) return;
        const seed = readTranscriptTextareaSelection();
        if (!cur.open) {
          open(seed);
          return;
        }
        if (seed !== "") {
          cancelTimer();
          setSearch((c) => ({ ...c, findText: seed }));
          commit(seed, 0);
        }
        focusFindInput(seed !== "");
      },
      closeFindReplace: () => {
        cancelTimer();
        setSearch(CLOSED_SEARCH);
      },
      setFindReplaceFindText: (text: string) => {
        cancelTimer();
        setSearch((c) => ({ ...c, findText: text, searchedByUser: false }));
        if (text === "") {
          setSearch((c) => ({ ...c, committed: null, active: -1 }));
          return;
        }
        timer.current = setTimeout(() => {
          timer.current = null;
          if (s().open && !s().preview) commit(text, 0, false);
        }, FIND_SEARCH_DEBOUNCE_MS);
      },
      setFindReplaceReplaceText: (text: string) => setSearch((c) => ({ ...c, replaceText: text })),
      findReplaceRunSearch: runSearch,
      findReplaceSelectMatch: (globalIndex: number) => {
        const query = s().committed;
        if (!query) return;
        const found = liveMatches(query);
        if (globalIndex < 0 || globalIndex >= found.length) return;
        activate(globalIndex);
        focusMatch(found[globalIndex]);
      },
      findReplaceGoNext: () => move(1),
      findReplaceGoPrev: () => move(-1),
      findReplaceCurrent: replaceCurrent,
      findReplaceReplaceAndNext: replaceAndNext,
      findReplaceRequestReplaceAll: () => {
        const cur = s();
        if (!cur.committed || cur.preview || d().busy) return;
        d().flushSegmentTextDrafts();
        const found = liveMatches(cur.committed);
        if (found.length === 0) return;
        const list = d().publish.getCurrentSegmentsSnapshot();
        const rows = buildReplaceAllPreviewRows(found, list, cur.replaceText);
        const reviewed = countReviewedSegmentsReplaceAllDemotes(list, cur.committed, cur.replaceText);
        setSearch((c) => ({ ...c, preview: true, previewRows: rows, previewCount: found.length, previewReviewed: reviewed }));
      },
      findReplaceConfirmReplaceAll: async () => {
        const cur = s();
        const query = cur.committed;
        if (!query || !cur.preview || d().busy) return;
        d().flushSegmentTextDrafts();
        const found = liveMatches(query);
        if (found.length === 0) return;
        const paint = d().afterPaint ?? nextPaint;
        const step = (applying: ReplaceAllApplyStep | null) => setSearch((c) => ({ ...c, applying }));
        // The preview shows where a long apply stands: the step is drawn before its work starts.
        step("replace");
        await paint();
        d().pushUndo();
        const { list, changed } = applyReplaceAllToSegments(d().publish.getCurrentSegmentsSnapshot(), query, cur.replaceText);
        dispatchTranscriptApplyTextsBulk(changed.map((segmentIdx) => ({ segmentIdx, text: list[segmentIdx].text })));
        d().publish.publishTextBulk(list);
        step("save");
        // The replaced rows are drawn before the save prepares its request.
        await paint();
        const before = query.trim();
        const after = cur.replaceText.trim();
        const explicitPairs = before !== after ? [{ beforeText: before, afterText: after }] : [];
        if (d().isSaveInFlight()) await waitForSaveIdle(d().isSaveInFlight);
        const saved = await d().saveSegments({ quiet: true, countHits: true, explicitPairs });
        if (!saved) {
          step(null);
          toast.warning("已全部替换，但保存失败，请稍后手动保存以写入纠错记忆");
          return;
        }
        cancelTimer();
        setSearch(CLOSED_SEARCH);
        if (query !== cur.replaceText) toast.success(`已替换 ${found.length} 处并已保存；符合条件的将写入纠错记忆`);
        else toast.info(`已处理 ${found.length} 处并已保存`);
      },
      findReplaceCancelReplaceAllPreview: () => setSearch((c) => ({ ...c, preview: false, previewRows: [], previewCount: 0, previewReviewed: 0, applying: null })),
    };
  }, [setSearch]);

  // A file switch closes the panel: its matches belong to the file that was open.
  const { closeFindReplace } = actions;
  useEffect(() => closeFindReplace, [deps.currentFileId, closeFindReplace]);

  // The panel's Enter keys, ahead of the editor's own.
  const { findReplaceCurrent, findReplaceGoPrev, findReplaceReplaceAndNext, findReplaceRunSearch } = actions;
  useEffect(() => {
    if (!search.open || search.preview) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Enter" || event.altKey || event.isComposing || live.current.deps.busy) return;
      const cur = live.current.search;
      const found = cur.committed ? collectLiteralFindMatches(cur.committed, live.current.deps.publish.getCurrentSegmentsSnapshot()) : [];
      // Typed but not yet searched counts as not committed: the matches would belong to the older query.
      const committed = cur.committed !== null && cur.committed === cur.findText;
      const committedWithMatches = committed && found.length > 0;
      // In the find field the replacing keys take the debounce's commit for no search: counted, the
      // Enter typed after the query would search or replace by the timer.
      const inFindField = (event.target as Element | null)?.id === FIND_REPLACE_FIND_INPUT_ID;
      const searched = committed && (cur.searchedByUser || !inFindField);
      const mayReplace = searched && found.length > 0;
      if (event.metaKey || event.ctrlKey) {
        if (mayReplace) findReplaceCurrent();
      } else if (event.shiftKey) {
        if (committedWithMatches) findReplaceGoPrev();
      } else if (!searched) {
        if (cur.findText.trim() !== "") findReplaceRunSearch();
      } else if (mayReplace) {
        findReplaceReplaceAndNext();
      }
      focusFindInput(false);
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [search.open, search.preview, findReplaceCurrent, findReplaceGoPrev, findReplaceReplaceAndNext, findReplaceRunSearch]);

  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const resultItems = useMemo(() => buildFindMatchListItems(matches, deps.segments), [matches, deps.segments]);
  let dialog: FindReplaceDialogState = { phase: "closed" };
  if (search.open && search.preview) {
    dialog = { phase: "replaceAllPreview", findText: search.committed ?? search.findText, replaceText: search.replaceText, rows: search.previewRows, matchCount: search.previewCount, reviewedCount: search.previewReviewed, applying: search.applying };
  } else if (search.open) {
    dialog = {
      phase: "panel",
      findText: search.findText,
      committedFindQuery: search.committed ?? "",
      searchPending: search.findText !== (search.committed ?? ""),
      replaceText: search.replaceText,
      activeMatchIndex: active,
      matchCount: matches.length,
      searchCommitted: search.committed !== null,
      resultItems,
    };
  }
  const activeMatch = search.open && active >= 0 ? matches[active] : undefined;

  return {
    canFindReplace: blockReason === null,
    findReplaceBlockReason: blockReason,
    findReplaceDialog: dialog,
    findReplaceEditorHighlight: activeMatch ? { segmentIdx: activeMatch.segmentIdx, charStart: activeMatch.charStart, charEnd: activeMatch.charEnd } : null,
    ...actions,
  };
}
