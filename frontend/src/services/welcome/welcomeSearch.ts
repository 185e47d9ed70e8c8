// The welcome search's stored scope and recent queries, match labels and the snippet mark.
import type { WelcomeContentSearchHit } from "../../ipc/welcomeSearchApi";
import { readStorage, readStorageJson, writeStorage } from "../../utils/safeStorage";

export type WelcomeSearchScope = "all" | "file" | "content";

export const WELCOME_SEARCH_SCOPE_KEY = "kerno:welcome-search-scope:v1";
export const WELCOME_SEARCH_SCOPE_LEGACY_KEY = "kerno:welcome-search-mode:v1";
export const WELCOME_SEARCH_RECENT_KEY = "kerno:welcome-search-recent:v1";
export const SEARCH_DEBOUNCE_MS = 320;
export const RECENT_QUERY_LIMIT = 5;

const isScope = (value: string | null): value is WelcomeSearchScope => value === "all" || value === "file" || value === "content";

export function readWelcomeSearchScope(): WelcomeSearchScope {
  const stored = readStorage(WELCOME_SEARCH_SCOPE_KEY) ?? readStorage(WELCOME_SEARCH_SCOPE_LEGACY_KEY);
  return isScope(stored) ? stored : "all";
}

export function writeWelcomeSearchScope(scope: WelcomeSearchScope): void {
  writeStorage(WELCOME_SEARCH_SCOPE_KEY, scope);
}

export function readRecentSearchQueries(): string[] {
  const parsed = readStorageJson(WELCOME_SEARCH_RECENT_KEY);
  if (!Array.isArray(parsed)) return [];
  return parsed.filter((q): q is string => typeof q === "string" && q.trim() !== "");
}

// Newest first, without repeats, at most five; returns the list as stored.
export function pushRecentSearchQuery(query: string): string[] {
  const trimmed = query.trim();
  const current = readRecentSearchQueries();
  if (trimmed === "") return current;
  const next = [trimmed, ...current.filter((q) => q !== trimmed)].slice(0, RECENT_QUERY_LIMIT);
  writeStorage(WELCOME_SEARCH_RECENT_KEY, JSON.stringify(next));
  return next;
}

const MATCH_LABELS: Record<string, string> = {
  file_name: "文件名匹配",
  project_name: "项目名匹配",
  narrator: "讲述人匹配",
  recorded_at: "时间匹配",
  location: "地点匹配",
  subject: "主题匹配",
  transcriber: "转录人匹配",
};

export function formatWelcomeFileMatchLabel(field: string): string {
  return MATCH_LABELS[field] ?? "匹配";
}

// The snippet keeps 24 characters of context after a leading "…" when the match starts later.
const SNIPPET_CONTEXT = 24;

export type SnippetParts = { before: string; match: string; after: string };

export function splitWelcomeContentSnippet(hit: Pick<WelcomeContentSearchHit, "snippet" | "char_start" | "char_end">): SnippetParts {
  const chars = Array.from(hit.snippet);
  const length = Math.max(0, hit.char_end - hit.char_start);
  const start = Math.min(chars.length, hit.char_start > SNIPPET_CONTEXT ? SNIPPET_CONTEXT + 1 : Math.max(0, hit.char_start));
  const end = Math.min(chars.length, start + length);
  return { before: chars.slice(0, start).join(""), match: chars.slice(start, end).join(""), after: chars.slice(end).join("") };
}
