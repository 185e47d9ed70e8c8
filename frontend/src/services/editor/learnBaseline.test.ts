import { describe, expect, test } from "vitest";
import { segmentFixture as seg } from "../../test/fixtures";
import { segmentsToLearnBaselineAligned } from "./learnBaseline";
import { joinMergedSegmentTexts } from "./segmentMergeJoin";

describe("merge join", () => {
  test.each([
    ["你好 ", " world", "你好world"],
    ["hello ", " world", "hello world"],
    ["hello", "，世界", "hello，世界"],
    ["  ", "x", "x"],
    ["a\n", "b", "a b"],
  ])("%j + %j", (a, b, joined) => {
    expect(joinMergedSegmentTexts(a, b)).toBe(joined);
  });
});

describe("aligned learn baseline", () => {
  const saved = [seg("a", 0, 1, { text: "甲" }), seg("b", 1, 2, { text: "乙" }), seg("c", 2, 3, { text: "丙" }), seg("d", 3, 4, { text: "丁" })];

  test("a merged segment carries the saved texts of the neighbours it absorbed", () => {
    const staged = [seg("a", 0, 3, { text: "甲乙丙改" }), seg("d", 3, 4)];
    expect(segmentsToLearnBaselineAligned(saved, staged)).toEqual([
      { uid: "a", text: "甲乙丙" },
      { uid: "d", text: "丁" },
    ]);
  });

  test("a split's new half has an empty baseline; the kept half its whole text; uids are emitted once, trimmed", () => {
    const staged = [seg(" a ", 0, 0.5), seg("new", 0.5, 1), seg("b", 1, 2), seg("b", 2, 3), seg(null, 3, 4)];
    expect(segmentsToLearnBaselineAligned(saved, staged)).toEqual([
      { uid: "a", text: "甲" },
      { uid: "new", text: "" },
      { uid: "b", text: "乙丙丁" },
    ]);
  });

  // The backend learns only where a baseline differs from the saved text, and an empty list makes
  // it compare with its stored texts: unchanged segments are left out, but never all of them.
  const twice = [saved[0], saved[1], { ...saved[2], uid: "b" }, saved[3]];
  const typed = (i: number, text: string) => saved.map((s, j) => (j === i ? { ...s, text } : s));
  test.each([
    { name: "one typed line, in place", staged: typed(2, "丙改"), sent: [{ uid: "c", text: "丙" }] },
    { name: "nothing typed: the first entry alone", staged: saved.map((s) => ({ ...s })), sent: [{ uid: "a", text: "甲" }] },
    { name: "a typed line after a removed one", staged: [saved[0], saved[1], { ...saved[3], text: "丁改" }], sent: [{ uid: "b", text: "乙丙" }, { uid: "d", text: "丁" }] },
    { name: "a twice-used uid is sent once, in place", from: twice, staged: [twice[0], { ...twice[1], text: "乙改" }, twice[2], twice[3]], sent: [{ uid: "b", text: "乙" }] },
    { name: "a change at a twice-used uid's second place is not its baseline", from: twice, staged: [twice[0], twice[1], { ...twice[2], text: "丙改" }, twice[3]], sent: [{ uid: "a", text: "甲" }] },
    { name: "no uid before the first entry", from: [seg(null, 0, 1, { text: "零" }), ...saved], staged: [seg(null, 0, 1, { text: "零改" }), ...saved], sent: [{ uid: "a", text: "甲" }] },
  ])("$name", ({ from = saved, staged, sent }) => {
    expect(segmentsToLearnBaselineAligned(from, staged)).toEqual(sent);
  });
});
