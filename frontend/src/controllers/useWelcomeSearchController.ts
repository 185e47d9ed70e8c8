// The welcome search: scope, query, panel, keyboard and what picking a row does.
import { useCallback, useRef, useState, type KeyboardEvent } from "react";
import type { WelcomeContentSearchHit, WelcomeFileSearchHit } from "../ipc/welcomeSearchApi";
import type { ProjectControllerApi } from "./useProjectController";
import { requestTranscriptSegmentReveal } from "../services/editor/transcriptRevealRequest";
import { readWelcomeSearchScope, writeWelcomeSearchScope, type WelcomeSearchScope } from "../services/welcome/welcomeSearch";
import { cycleWelcomeSearchScope, type WelcomeSearchNavItem } from "../services/welcome/welcomeSearchNav";
import { usePanelAutoCollapse } from "../hooks/usePanelAutoCollapse";
import { useWelcomeSearchNavigation } from "./useWelcomeSearchNavigation";
import { useWelcomeSearchQuery } from "./useWelcomeSearchQuery";
import { useWelcomeSearchRecentQueries } from "./useWelcomeSearchRecentQueries";

export type WelcomeSearchWorkspace = Pick<ProjectControllerApi, "loadProject" | "openWorkspaceFile" | "currentFileId" | "segments" | "setSelectedIdx">;

export function useWelcomeSearchController(c: WelcomeSearchWorkspace) {
  const [scope, setScopeState] = useState<WelcomeSearchScope>(readWelcomeSearchScope);
  const [open, setOpen] = useState(false);
  const search = useWelcomeSearchQuery();
  const queryEmpty = search.debouncedQuery === "";
  const recent = useWelcomeSearchRecentQueries(open);
  const nav = useWelcomeSearchNavigation(queryEmpty, recent.recentQueries, scope, search.fileResults, search.contentResults);
  const searchRootRef = useRef<HTMLDivElement | null>(null);

  // A press outside the search closes it; noticed before any handler inside the page can stop it.
  usePanelAutoCollapse({ expanded: open, collapse: () => setOpen(false), panelRef: searchRootRef });

  const { resetActiveIndex } = nav;
  const setScope = useCallback(
    (next: WelcomeSearchScope) => {
      setScopeState(next);
      writeWelcomeSearchScope(next);
      resetActiveIndex();
    },
    [resetActiveIndex],
  );
  const cycleScope = (step: 1 | -1) => setScope(cycleWelcomeSearchScope(scope, step));

  const closeSearch = () => setOpen(false);
  const leaveSearch = (remember: string) => {
    setOpen(false);
    search.resetQuery();
    resetActiveIndex();
    recent.rememberQuery(remember);
  };

  const navigateToFileHub = (hit: WelcomeFileSearchHit) => {
    leaveSearch(hit.file_name);
    c.loadProject(hit.project_id);
  };
  const openFileFromSearch = (hit: WelcomeFileSearchHit) => {
    leaveSearch(search.debouncedQuery !== "" ? search.debouncedQuery : hit.file_name);
    c.openWorkspaceFile(hit.project_id, hit.file_id);
  };
  const navigateToContentHit = (hit: WelcomeContentSearchHit) => {
    leaveSearch(search.debouncedQuery);
    requestTranscriptSegmentReveal(hit.file_id, hit.segment_idx);
    c.openWorkspaceFile(hit.project_id, hit.file_id);
  };

  const activateNavItem = (item: WelcomeSearchNavItem) => {
    if (item.type === "recent-query") {
      search.setQuery(item.query);
      resetActiveIndex();
    } else if (item.type === "file") navigateToFileHub(item.hit);
    else navigateToContentHit(item.hit);
  };

  const handleInputKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.nativeEvent.isComposing) return;
    if (event.key === "Escape") {
      event.preventDefault();
      setOpen(false);
      event.currentTarget.blur();
    } else if (event.key === "Tab" && open) {
      event.preventDefault();
      cycleScope(event.shiftKey ? -1 : 1);
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      nav.moveActiveIndex(event.key === "ArrowDown" ? 1 : -1);
    } else if (event.key === "Enter") {
      const item = nav.navItems[nav.activeIndex];
      if (!item) return;
      event.preventDefault();
      activateNavItem(item);
    }
  };

  return {
    scope,
    setScope,
    cycleScope,
    query: search.query,
    setQuery: search.setQuery,
    debouncedQuery: search.debouncedQuery,
    queryEmpty,
    open,
    setOpen,
    loading: search.loading,
    error: search.error,
    fileResults: search.fileResults,
    contentResults: search.contentResults,
    recentQueries: recent.recentQueries,
    shown: nav.shown,
    navItems: nav.navItems,
    activeIndex: nav.activeIndex,
    setActiveIndex: nav.setActiveIndex,
    showPanel: open,
    searchRootRef,
    closeSearch,
    handleInputKeyDown,
    navigateToFileHub,
    openFileFromSearch,
    navigateToContentHit,
    activateNavItem,
  };
}

export type WelcomeSearchController = ReturnType<typeof useWelcomeSearchController>;
