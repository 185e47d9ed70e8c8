import { describe, expect, test } from "vitest";
import { segmentFixture } from "../../test/fixtures";
import {
  applyCorrectionRulesToText,
  applySegmentTextHygiene,
  buildSegmentCorrectionChanges,
  buildStageAPreviewChanges,
  correctionChangeEditorRange,
  correctionRulePairsFromStableRules,
  detectStableCorrectionRuleConflicts,
  filterReadOnlyCorrectionRuleHints,
  formatStableRuleConflictMessage,
  parseCorrectionRuleHintsFromWarnings,
  resolveTextChangeRowDisplay,
} from "./stageACorrection";

const seg = (idx: number, text: string, frozen = false) => segmentFixture(`u${idx}`, idx, idx + 1, { idx, text, frozen });

describe("text hygiene", () => {
  test.each([
    { name: "a comma between Chinese characters widens", text: "你好,世界", want: "你好，世界" },
    { name: "a digit's dot stays", text: "版本3.14发布", want: "版本3.14发布" },
    { name: "a final dot after a Latin word becomes 。", text: "hello world.", want: "hello world。" },
    { name: "a dot between Latin words stays", text: "a.b", want: "a.b" },
    { name: "a run of dots becomes one ellipsis", text: "等等...好", want: "等等…好" },
    { name: "two full-width commas become one", text: "好，，的", want: "好，的" },
    { name: "a clock's colon stays, another widens", text: "10:30 注意:", want: "10:30 注意：" },
    { name: "full-width letters and digits narrow; ideographic space becomes a space", text: "ＡＢ１\u3000c", want: "AB1 c" },
    { name: "white space collapses, spaces beside line feeds go, ends are trimmed", text: "  甲 \t 乙 \n 丙  ", want: "甲 乙\n丙" },
    { name: "a clean text is unchanged", text: "这是一句话。", want: "这是一句话。" },
  ])("$name", ({ text, want }) => {
    expect(applySegmentTextHygiene(text)).toBe(want);
  });
});

describe("the rule matcher", () => {
  test("pairs with a one-character wrong form, an empty right form or equal forms are dropped", () => {
    expect(
      correctionRulePairsFromStableRules([
        { wrong: "的", right: "地" },
        { wrong: " 阿里 ", right: " 阿狸 " },
        { wrong: "甲乙", right: "" },
        { wrong: "丙丁", right: "丙丁" },
      ]),
    ).toEqual([{ wrong: "阿里", right: "阿狸" }]);
  });

  test.each([
    { name: "the longer wrong form wins", pairs: [{ wrong: "AB", right: "Y" }, { wrong: "ABC", right: "Z" }], want: "ZD", count: 1 },
    { name: "with only the shorter form", pairs: [{ wrong: "AB", right: "Y" }], want: "YCD", count: 1 },
    { name: "a replaced text is not matched again", pairs: [{ wrong: "AB", right: "AB AB" }], want: "AB ABCD", count: 1 },
  ])("ABCD: $name", ({ pairs, want, count }) => {
    const r = applyCorrectionRulesToText("ABCD", pairs);
    expect([r.text, r.count]).toEqual([want, count]);
  });

  test("highlights are grapheme ranges in both texts", () => {
    const r = applyCorrectionRulesToText("👍阿里云", [{ wrong: "阿里", right: "阿狸狸" }]);
    expect(r).toEqual({ text: "👍阿狸狸云", count: 1, beforeHighlights: [{ startG: 1, endG: 3 }], afterHighlights: [{ startG: 1, endG: 4 }] });
  });
});

describe("stage A changes", () => {
  const pairs = [{ wrong: "阿里", right: "阿狸" }];

  test("frozen and clean segments give no change; hygiene counts as one replacement; the highlight is the changed region", () => {
    const list = [seg(0, "阿里,你好"), seg(1, "阿里", true), seg(2, "无关。")];
    const changes = buildStageAPreviewChanges(list, pairs);
    expect(changes).toHaveLength(1);
    expect(changes[0]).toMatchObject({ segmentIdx: 0, uid: "u0", segmentNumber: 1, beforeText: "阿里,你好", afterText: "阿狸，你好", replacementCount: 2 });
    expect(changes[0].beforeHighlights).toEqual([{ startG: 1, endG: 3 }]);
    expect(correctionChangeEditorRange(changes[0])).toEqual({ charStart: 1, charEnd: 3 });
    expect(buildSegmentCorrectionChanges(list, pairs).map((c) => [c.segmentIdx, c.afterText])).toEqual([[0, "阿狸,你好"]]);
  });
});

describe("conflicts and hints", () => {
  test("one wrong form with two right forms is a conflict whose message names both", () => {
    const conflicts = detectStableCorrectionRuleConflicts([
      { wrong: "阿里", right: "阿狸" },
      { wrong: "阿里 ", right: "阿里巴巴" },
      { wrong: "阿里", right: "阿狸" },
      { wrong: "无冲突", right: "没冲突" },
    ]);
    expect(conflicts).toEqual([{ wrong: "阿里", rights: ["阿狸", "阿里巴巴"].sort((a, b) => a.localeCompare(b, "zh")) }]);
    const message = formatStableRuleConflictMessage(conflicts);
    expect(message.startsWith("稳定纠错规则存在冲突，请先在「热词与记忆」中决议后再应用：「阿里」对应 ")).toBe(true);
    expect(message).toContain("「阿狸」");
    expect(message).toContain("「阿里巴巴」");
  });

  test("transcription hints: the prefixed warnings, split at ->, blank and repeated pairs dropped, stable pairs filtered", () => {
    const hints = parseCorrectionRuleHintsFromWarnings(["other", "correction_rule_hint: 甲乙 -> 丙丁 ", "correction_rule_hint:甲乙->丙丁", "correction_rule_hint: ->x", "correction_rule_hint:阿里->阿狸"]);
    expect(hints).toEqual([
      { beforeText: "甲乙", afterText: "丙丁" },
      { beforeText: "阿里", afterText: "阿狸" },
    ]);
    expect(filterReadOnlyCorrectionRuleHints(hints, [{ wrong: "阿里", right: "阿狸" }])).toEqual([{ beforeText: "甲乙", afterText: "丙丁" }]);
  });
});

describe("the change display", () => {
  test("a focused row wraps the whole texts; other rows cut 24 graphemes before the change with an ellipsis", () => {
    const before = `${"一".repeat(30)}阿里尾`;
    const after = `${"一".repeat(30)}阿狸尾`;
    expect(resolveTextChangeRowDisplay(before, after, true)).toMatchObject({ variant: "wrap", beforeText: before, beforeHighlights: [{ startG: 31, endG: 32 }] });
    const snippet = resolveTextChangeRowDisplay(before, after, false);
    expect(snippet.beforeText).toBe(`…${"一".repeat(23)}阿里尾`);
    expect(snippet.beforeHighlights).toEqual([{ startG: 25, endG: 26 }]);
    expect(resolveTextChangeRowDisplay("", "新", false)).toMatchObject({ beforeText: "（空）", beforeHighlights: [], afterText: "新" });
    expect(resolveTextChangeRowDisplay("同", "同", false)).toMatchObject({ beforeText: "同", afterText: "同", beforeHighlights: [] });
  });
});
