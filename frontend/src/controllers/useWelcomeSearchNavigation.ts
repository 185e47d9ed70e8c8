// The hits the panel shows, its rows in keyboard order and the active one.
import { useCallback, useMemo, useState } from "react";
import type { WelcomeContentSearchHit, WelcomeFileSearchHit } from "../ipc/welcomeSearchApi";
import type { WelcomeSearchScope } from "../services/welcome/welcomeSearch";
import { listWelcomeSearchNavItems, moveWelcomeSearchIndex, sliceWelcomeSearchResults } from "../services/welcome/welcomeSearchNav";

export function useWelcomeSearchNavigation(
  queryEmpty: boolean,
  recentQueries: readonly string[],
  scope: WelcomeSearchScope,
  fileResults: readonly WelcomeFileSearchHit[],
  contentResults: readonly WelcomeContentSearchHit[],
) {
  const shown = useMemo(() => sliceWelcomeSearchResults(scope, fileResults, contentResults), [scope, fileResults, contentResults]);
  const navItems = useMemo(() => listWelcomeSearchNavItems(queryEmpty, recentQueries, shown), [queryEmpty, recentQueries, shown]);
  const [rawIndex, setActiveIndex] = useState(-1);
  const activeIndex = rawIndex < navItems.length ? rawIndex : -1;
  const moveActiveIndex = useCallback(
    (step: 1 | -1) => setActiveIndex((i) => moveWelcomeSearchIndex(i < navItems.length ? i : -1, step, navItems.length)),
    [navItems.length],
  );
  const resetActiveIndex = useCallback(() => setActiveIndex(-1), []);
  return { shown, navItems, activeIndex, setActiveIndex, moveActiveIndex, resetActiveIndex };
}
