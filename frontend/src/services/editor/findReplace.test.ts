import { describe, expect, test } from "vitest";
import { segmentFixture } from "../../test/fixtures";
import {
  applyReplaceAllToSegments,
  buildFindMatchListItems,
  buildMatchDisplaySnippet,
  buildReplaceAllPreviewRows,
  clampMatchIndex,
  collectLiteralFindMatches,
  formatSegmentTimeLabel,
  matchPositionLabel,
  replaceOnceInText,
} from "./findReplace";

const seg = (idx: number, text: string, frozen = false) => segmentFixture(`u${idx}`, idx * 10, idx * 10 + 5, { idx, text, frozen });

describe("literal matches", () => {
  test("aa in aaaa matches at 0 and 2, never overlapping; the index runs over the whole file", () => {
    const m = collectLiteralFindMatches("aa", [seg(0, "aaaa"), seg(1, "xaa")]);
    expect(m.map((x) => [x.globalIndex, x.segmentIdx, x.charStart, x.charEnd])).toEqual([
      [0, 0, 0, 2],
      [1, 0, 2, 4],
      [2, 1, 1, 3],
    ]);
  });

  test.each([
    { name: "an empty query matches nothing", query: "", list: [seg(0, "abc")], count: 0 },
    { name: "a frozen segment is never matched", query: "错", list: [seg(0, "错字", true), seg(1, "错")], count: 1 },
    { name: "case and width count as typed", query: "A", list: [seg(0, "a Ａ A")], count: 1 },
  ])("$name", ({ query, list, count }) => {
    expect(collectLiteralFindMatches(query, list)).toHaveLength(count);
  });
});

describe("replacing", () => {
  test("one replacement at an offset; a query running past the end leaves the text", () => {
    expect(replaceOnceInText("甲乙丙", 1, 1, "丁丁")).toBe("甲丁丁丙");
    expect(replaceOnceInText("甲乙", 1, 2, "x")).toBe("甲乙");
  });

  test("replace-all in one segment equals replacing left to right, and skips frozen segments", () => {
    const list = [seg(0, "ab-ab-ab"), seg(1, "ab", true), seg(2, "none")];
    const { list: next, changed } = applyReplaceAllToSegments(list, "ab", "xyz");
    expect(next.map((s) => s.text)).toEqual(["xyz-xyz-xyz", "ab", "none"]);
    expect(next[0].text).toBe("ab-ab-ab".split("ab").join("xyz"));
    expect(changed).toEqual([0]);
    expect(next[2]).toBe(list[2]);
  });

  test("the active index is clamped: -1 stays, none gives -1, past the end gives the last", () => {
    expect([clampMatchIndex(-1, 3), clampMatchIndex(2, 0), clampMatchIndex(7, 3), clampMatchIndex(1, 3)]).toEqual([-1, -1, 2, 1]);
    expect(matchPositionLabel(-1, 0)).toBe("无匹配");
    expect(matchPositionLabel(1, 4)).toBe("第 2/4 处");
  });
});

describe("rows of the panel", () => {
  test("the snippet starts at the match with an ellipsis when text precedes it; an empty text shows （空）", () => {
    expect(buildMatchDisplaySnippet("前文错字后文", 2, 4)).toEqual({ displayText: "…错字后文", highlightStart: 1, highlightEnd: 3 });
    expect(buildMatchDisplaySnippet("错字", 0, 2)).toEqual({ displayText: "错字", highlightStart: 0, highlightEnd: 2 });
    expect(buildMatchDisplaySnippet("", 0, 0).displayText).toBe("（空）");
  });

  test("list items and preview rows carry the segment number, times and both highlights", () => {
    const list = [seg(0, "其他"), segmentFixture("u1", 3725.9, 3730, { idx: 1, text: "说错了错" })];
    const matches = collectLiteralFindMatches("错", list);
    const items = buildFindMatchListItems(matches, list);
    expect(items[0]).toMatchObject({ segmentNumber: 2, timeLabel: "1:02:05 – 1:02:10", startTimeLabel: "1:02:05", displayText: "…错了错", highlightStart: 1, highlightEnd: 2 });
    const rows = buildReplaceAllPreviewRows(matches, list, "对的");
    expect(rows[1]).toMatchObject({ label: "语段 2", fullTextAfter: "说错了对的", afterDisplayText: "…对的", afterHighlightStart: 1, afterHighlightEnd: 3, beforeDisplayText: "…错" });
    expect(formatSegmentTimeLabel({ start_sec: -1, end_sec: Number.NaN })).toBe("0:00 – 0:00");
  });
});
