// The panel's rows in keyboard order and the active one.
import { useCallback, useMemo, useState } from "react";
import type { WelcomeContentSearchHit, WelcomeFileSearchHit } from "../ipc/welcomeSearchApi";
import type { WelcomeSearchScope } from "../services/welcome/welcomeSearch";
import { buildWelcomeSearchNavItems, moveWelcomeSearchIndex } from "../services/welcome/welcomeSearchNav";

export function useWelcomeSearchNavigation(
  queryEmpty: boolean,
  recentQueries: readonly string[],
  scope: WelcomeSearchScope,
  fileResults: readonly WelcomeFileSearchHit[],
  contentResults: readonly WelcomeContentSearchHit[],
) {
  const navItems = useMemo(
    () => buildWelcomeSearchNavItems(queryEmpty, recentQueries, scope, fileResults, contentResults),
    [queryEmpty, recentQueries, scope, fileResults, contentResults],
  );
  const [rawIndex, setActiveIndex] = useState(-1);
  const activeIndex = rawIndex < navItems.length ? rawIndex : -1;
  const moveActiveIndex = useCallback(
    (step: 1 | -1) => setActiveIndex((i) => moveWelcomeSearchIndex(i < navItems.length ? i : -1, step, navItems.length)),
    [navItems.length],
  );
  const resetActiveIndex = useCallback(() => setActiveIndex(-1), []);
  return { navItems, activeIndex, setActiveIndex, moveActiveIndex, resetActiveIndex };
}
