import { describe, expect, test } from "vitest";
import { graphemeCount, graphemeIndexToCodeUnitOffset, sliceGraphemes, splitGraphemes } from "./grapheme";
import { formatMediaTime, segmentStartSec } from "./formatMediaTime";
import { computeSingleTextDiff, extractSingleTextDiffParts } from "./textDiff";
import { compareZhPinyin } from "./zhPinyinCompare";

const FAMILY = "👨\u200d👩\u200d👧";
const FLAG = "🇨🇳";
const E_ACUTE = "e\u0301";

describe("graphemes", () => {
  test.each([
    ["", 0],
    ["今天天气", 4],
    [FAMILY, 1],
    [FLAG, 1],
    [E_ACUTE, 1],
    [`a${FAMILY}b`, 3],
  ])("%j counts %s", (text, count) => {
    expect(graphemeCount(text)).toBe(count);
  });

  test("slicing keeps clusters whole", () => {
    expect(sliceGraphemes(`好${FAMILY}${E_ACUTE}x`, 1, 3)).toBe(FAMILY + E_ACUTE);
    expect(sliceGraphemes("今天天气", 2)).toBe("天气");
    expect(splitGraphemes("")).toEqual([]);
  });

  test.each([
    [0, 0],
    [-2, 0],
    [1, 2],
    [2, 3],
    [5, 3],
  ])("offset of grapheme %s in an emoji outside the basic plane and 'a' is %s", (index, offset) => {
    expect(graphemeIndexToCodeUnitOffset("😀a", index)).toBe(offset);
  });
});

describe("single-span difference", () => {
  test.each([
    ["今天天气好", "今天天气很好", { start: 4, end: 5, kind: "insert" }, { prefix: "今天天气", removed: "", inserted: "很", suffix: "好" }],
    ["aa", "aaa", { start: 2, end: 3, kind: "insert" }, { prefix: "aa", removed: "", inserted: "a", suffix: "" }],
    ["abc", "", { start: 0, end: 0, kind: "delete" }, { prefix: "", removed: "abc", inserted: "", suffix: "" }],
    ["我们的方案", "我们得方案", { start: 2, end: 3, kind: "replace" }, { prefix: "我们", removed: "的", inserted: "得", suffix: "方案" }],
    [`x${FAMILY}y`, `x${FLAG}y`, { start: 1, end: 5, kind: "replace" }, { prefix: "x", removed: FAMILY, inserted: FLAG, suffix: "y" }],
  ])("%j to %j", (before, after, span, parts) => {
    expect(computeSingleTextDiff(before, after)).toEqual([span]);
    expect(extractSingleTextDiffParts(before, after)).toEqual({ ...parts, kind: span.kind });
  });

  test("equal texts have no span and no parts", () => {
    expect(computeSingleTextDiff("同", "同")).toEqual([]);
    expect(extractSingleTextDiffParts("同", "同")).toBeNull();
  });
});

describe("formatMediaTime", () => {
  test.each([
    [59.999, "0:59"],
    [600, "10:00"],
    [3600, "1:00:00"],
    [3725.4, "1:02:05"],
    [61, "1:01"],
    [-1, "0:00"],
    [Number.NaN, "0:00"],
    [Number.POSITIVE_INFINITY, "0:00"],
    ["12" as unknown as number, "0:00"],
  ])("%s gives %s", (seconds, text) => {
    expect(formatMediaTime(seconds)).toBe(text);
  });

  test("a segment stored with its times swapped starts at the smaller one", () => {
    expect(segmentStartSec({ start_sec: 12, end_sec: 10 })).toBe(10);
  });
});

test("pinyin order with numbers compared as numbers", () => {
  const names = ["中", "第10章", "北", "第2章", "阿"];
  expect([...names].sort(compareZhPinyin)).toEqual(["阿", "北", "第2章", "第10章", "中"]);
  expect(compareZhPinyin("第2章", "第10章")).toBeLessThan(0);
});
