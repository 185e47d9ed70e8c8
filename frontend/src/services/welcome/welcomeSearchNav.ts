// The rows of the search panel in keyboard order, and the scope cycle.
import type { WelcomeContentSearchHit, WelcomeFileSearchHit } from "../../ipc/welcomeSearchApi";
import type { WelcomeSearchScope } from "./welcomeSearch";

export const WELCOME_SEARCH_SCOPE_ORDER: readonly WelcomeSearchScope[] = ["all", "file", "content"];
export const WELCOME_SEARCH_FILE_PREVIEW_LIMIT = 5;
export const WELCOME_SEARCH_CONTENT_PREVIEW_LIMIT = 10;

export type WelcomeSearchNavItem =
  | { type: "recent-query"; query: string }
  | { type: "file"; hit: WelcomeFileSearchHit }
  | { type: "content"; hit: WelcomeContentSearchHit };

// The hits the panel shows for a scope.
export type WelcomeSearchShown = { files: WelcomeFileSearchHit[]; content: WelcomeContentSearchHit[] };

export function sliceWelcomeSearchResults(
  scope: WelcomeSearchScope,
  files: readonly WelcomeFileSearchHit[],
  content: readonly WelcomeContentSearchHit[],
): WelcomeSearchShown {
  if (scope === "file") return { files: [...files], content: [] };
  if (scope === "content") return { files: [], content: [...content] };
  return {
    files: files.slice(0, WELCOME_SEARCH_FILE_PREVIEW_LIMIT),
    content: content.slice(0, WELCOME_SEARCH_CONTENT_PREVIEW_LIMIT),
  };
}

// The shown hits in keyboard order: files first, then content.
export function listWelcomeSearchNavItems(queryEmpty: boolean, recentQueries: readonly string[], shown: WelcomeSearchShown): WelcomeSearchNavItem[] {
  if (queryEmpty) return recentQueries.map((query) => ({ type: "recent-query", query }));
  return [
    ...shown.files.map((hit): WelcomeSearchNavItem => ({ type: "file", hit })),
    ...shown.content.map((hit): WelcomeSearchNavItem => ({ type: "content", hit })),
  ];
}

export function buildWelcomeSearchNavItems(
  queryEmpty: boolean,
  recentQueries: readonly string[],
  scope: WelcomeSearchScope,
  files: readonly WelcomeFileSearchHit[],
  content: readonly WelcomeContentSearchHit[],
): WelcomeSearchNavItem[] {
  return listWelcomeSearchNavItems(queryEmpty, recentQueries, sliceWelcomeSearchResults(scope, files, content));
}

export function cycleWelcomeSearchScope(scope: WelcomeSearchScope, step: 1 | -1): WelcomeSearchScope {
  const order = WELCOME_SEARCH_SCOPE_ORDER;
  const at = order.indexOf(scope);
  return order[(at + step + order.length) % order.length];
}

// Wraps around; from none, down goes to the first item and up to the last.
export function moveWelcomeSearchIndex(active: number, step: 1 | -1, count: number): number {
  if (count === 0) return -1;
  if (active < 0 || active >= count) return step > 0 ? 0 : count - 1;
  return (active + step + count) % count;
}
