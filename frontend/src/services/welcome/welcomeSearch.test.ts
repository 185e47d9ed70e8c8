import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { WelcomeContentSearchHit, WelcomeFileSearchHit } from "../../ipc/welcomeSearchApi";
import {
  formatWelcomeFileMatchLabel,
  pushRecentSearchQuery,
  readRecentSearchQueries,
  readWelcomeSearchScope,
  splitWelcomeContentSnippet,
  WELCOME_SEARCH_RECENT_KEY,
  writeWelcomeSearchScope,
} from "./welcomeSearch";
import { buildWelcomeSearchNavItems, cycleWelcomeSearchScope, moveWelcomeSearchIndex } from "./welcomeSearchNav";

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("stored scope", () => {
  test.each([
    [{}, "all"],
    [{ "kerno:welcome-search-scope:v1": "content" }, "content"],
    [{ "kerno:welcome-search-mode:v1": "file" }, "file"],
    [{ "kerno:welcome-search-scope:v1": "all", "kerno:welcome-search-mode:v1": "file" }, "all"],
    [{ "kerno:welcome-search-scope:v1": "files" }, "all"],
  ])("with %j the scope is %s", (stored, scope) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    expect(readWelcomeSearchScope()).toBe(scope);
  });

  test("writes only the current key; storage failures are ignored", () => {
    writeWelcomeSearchScope("file");
    expect(localStorage.getItem("kerno:welcome-search-scope:v1")).toBe("file");
    expect(localStorage.getItem("kerno:welcome-search-mode:v1")).toBeNull();
    const spy = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("quota", "QuotaExceededError");
    });
    expect(() => writeWelcomeSearchScope("content")).not.toThrow();
    expect(pushRecentSearchQuery("x")).toEqual(["x"]);
    expect(spy).toHaveBeenCalled();
  });
});

describe("recent queries", () => {
  test("keep five, newest first; a repeat moves to the front; blanks are not kept", () => {
    for (const q of ["一", "二", "三", "四", "五"]) pushRecentSearchQuery(q);
    expect(pushRecentSearchQuery(" 六 ")).toEqual(["六", "五", "四", "三", "二"]);
    expect(pushRecentSearchQuery("三")).toEqual(["三", "六", "五", "四", "二"]);
    expect(pushRecentSearchQuery("   ")).toEqual(["三", "六", "五", "四", "二"]);
    expect(JSON.parse(localStorage.getItem(WELCOME_SEARCH_RECENT_KEY)!)).toEqual(["三", "六", "五", "四", "二"]);
  });

  test.each([
    ['{"a":1}', []],
    ["not json", []],
    ['["ok", 3, "  ", null, "fine"]', ["ok", "fine"]],
  ])("reading %s gives %j", (raw, list) => {
    localStorage.setItem(WELCOME_SEARCH_RECENT_KEY, raw);
    expect(readRecentSearchQueries()).toEqual(list);
  });
});

test.each([
  ["file_name", "文件名匹配"],
  ["project_name", "项目名匹配"],
  ["narrator", "讲述人匹配"],
  ["recorded_at", "时间匹配"],
  ["location", "地点匹配"],
  ["subject", "主题匹配"],
  ["transcriber", "转录人匹配"],
  ["other", "匹配"],
])("match label of %s", (field, label) => expect(formatWelcomeFileMatchLabel(field)).toBe(label));

describe("the snippet mark", () => {
  const text = "零一二三四五六七八九".repeat(10);
  test.each([
    // a match at character 40 of the segment: "…" plus 24 characters of context come first
    [{ snippet: `…${text.slice(16, 70)}`, char_start: 40, char_end: 42 }, 25, text.slice(40, 42)],
    [{ snippet: text.slice(0, 40), char_start: 10, char_end: 13 }, 10, text.slice(10, 13)],
    [{ snippet: text.slice(0, 50), char_start: 24, char_end: 26 }, 24, text.slice(24, 26)],
    [{ snippet: "短文本", char_start: 2, char_end: 9 }, 2, "本"],
    [{ snippet: "𠀀𠀁匹配", char_start: 2, char_end: 4 }, 2, "匹配"],
  ])("%j is marked from character %d", (hit, start, match) => {
    const parts = splitWelcomeContentSnippet(hit);
    expect(Array.from(parts.before)).toHaveLength(start);
    expect(parts.match).toBe(match);
    expect(parts.before + parts.match + parts.after).toBe(hit.snippet);
  });

  test("an unlocated match marks nothing", () => {
    expect(splitWelcomeContentSnippet({ snippet: "İstanbul", char_start: 0, char_end: 0 })).toEqual({ before: "", match: "", after: "İstanbul" });
  });
});

describe("panel rows in keyboard order", () => {
  const fileHit = (i: number) => ({ file_id: `f${i}` }) as WelcomeFileSearchHit;
  const contentHit = (i: number) => ({ file_id: `c${i}`, segment_idx: i }) as WelcomeContentSearchHit;
  const files = Array.from({ length: 30 }, (_, i) => fileHit(i));
  const content = Array.from({ length: 40 }, (_, i) => contentHit(i));
  const kinds = (items: ReturnType<typeof buildWelcomeSearchNavItems>) => items.map((i) => i.type);

  test("scope all shows 5 files then 10 content hits; the others show one kind only", () => {
    const all = buildWelcomeSearchNavItems(false, ["old"], "all", files, content);
    expect(kinds(all)).toEqual([...Array(5).fill("file"), ...Array(10).fill("content")]);
    expect(buildWelcomeSearchNavItems(false, [], "file", files, content)).toHaveLength(30);
    expect(kinds(buildWelcomeSearchNavItems(false, [], "content", files, content))).toEqual(Array(40).fill("content"));
  });

  test("an empty query lists the recent queries", () => {
    expect(buildWelcomeSearchNavItems(true, ["a", "b"], "all", files, content)).toEqual([
      { type: "recent-query", query: "a" },
      { type: "recent-query", query: "b" },
    ]);
  });

  test("arrow keys wrap; from none down is the first and up the last", () => {
    expect([moveWelcomeSearchIndex(-1, 1, 15), moveWelcomeSearchIndex(-1, -1, 15), moveWelcomeSearchIndex(4, 1, 15), moveWelcomeSearchIndex(0, -1, 15), moveWelcomeSearchIndex(14, 1, 15)]).toEqual([0, 14, 5, 14, 0]);
    expect(moveWelcomeSearchIndex(-1, 1, 0)).toBe(-1);
  });

  test("Tab cycles all, file, content; Shift+Tab the other way", () => {
    expect([cycleWelcomeSearchScope("all", 1), cycleWelcomeSearchScope("file", 1), cycleWelcomeSearchScope("content", 1)]).toEqual(["file", "content", "all"]);
    expect([cycleWelcomeSearchScope("all", -1), cycleWelcomeSearchScope("content", -1)]).toEqual(["content", "file"]);
  });
});
