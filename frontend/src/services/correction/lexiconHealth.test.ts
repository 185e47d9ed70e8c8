import { describe, expect, test } from "vitest";
import { buildLexiconHealthReport, listLearningCorrectionHintsForSegments } from "./lexiconHealth";

const row = (wrong: string, right: string, hitCount: number, acceptedAsRule = false) => ({ wrong, right, hitCount, acceptedAsRule });

describe("the lexicon health report", () => {
  test("nothing stored: two zeros and the empty line, no issue", () => {
    const r = buildLexiconHealthReport({ memoryEntries: [], stableRules: [], stableConflicts: [], segments: [] });
    expect(r.summaryLines).toEqual(["稳定纠错规则 0 条 · 记忆库共 0 条", "暂无纠错记忆与稳定规则。"]);
    expect(r.hasActionableIssues).toBe(false);
  });

  test("noise, learning, conflicts and orphans each get their line; accepted pairs are never noise; one-character rules never orphan", () => {
    const r = buildLexiconHealthReport({
      memoryEntries: [row("甲乙", "丙", 1, true), row("丁戊", "己", 1), row("庚辛", "壬", 2)],
      stableRules: [{ wrong: "阿里", right: "阿狸" }, { wrong: "的", right: "地" }, { wrong: "稿子", right: "稿件" }],
      stableConflicts: [{}],
      segments: [{ text: "这份稿子" }],
    });
    expect(r).toMatchObject({ acceptedRuleCount: 1, noiseHit1Count: 1, learningHit2Count: 1, stableConflictCount: 1, orphanRuleCount: 1, hasActionableIssues: true });
    expect(r.summaryLines).toEqual([
      "稳定纠错规则 3 条 · 记忆库共 3 条",
      "1 条仅命中 1 次且未采纳（噪声候选，导出词表包前建议清理）",
      "1 条学习中（命中 2/3，再命中 1 次可升为稳定规则）",
      "1 组同错形多正形冲突（须先解决再写回）",
      "1 条稳定规则在当前稿中无字面匹配（悬空规则）",
    ]);
  });
});

describe("learning hints", () => {
  test("only learning pairs whose wrong form occurs without the right form, most hits first", () => {
    const hints = listLearningCorrectionHintsForSegments(
      [row("张三", "章三", 1), row("李四", "黎四", 2), row("王五", "汪五", 3), row("赵六", "肇六", 1), row("阿里", "阿狸", 1)],
      [{ wrong: "阿里", right: "阿狸" }],
      [{ text: "张三和李四" }, { text: "赵六 肇六" }, { text: "王五 阿里" }],
    );
    expect(hints).toEqual([
      { beforeText: "李四", afterText: "黎四", hitCount: 2 },
      { beforeText: "张三", afterText: "章三", hitCount: 1 },
    ]);
  });
});
