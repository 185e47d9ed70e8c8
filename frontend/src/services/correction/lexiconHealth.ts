// The read-only hygiene report of the correction memory shown in the rule-correction preview, and the
// pairs still learning that the open transcript would use. Nothing here writes.
import type { CorrectionMemoryEntryRow, CorrectionRuleRow } from "../../ipc/correctionApi";
import type { SegmentDto } from "../../ipc/projectTypes";
import { CORRECTION_MEMORY_STABLE_HIT } from "../glossary/correctionMemoryView";

export { CORRECTION_MEMORY_STABLE_HIT };

export type LexiconHealthReport = {
  stableRuleCount: number;
  memoryTotalCount: number;
  noiseHit1Count: number;
  learningHit2Count: number;
  acceptedRuleCount: number;
  stableConflictCount: number;
  orphanRuleCount: number;
  summaryLines: string[];
  hasActionableIssues: boolean;
};

export type LearningCorrectionHint = { beforeText: string; afterText: string; hitCount: number };

type MemoryRow = Pick<CorrectionMemoryEntryRow, "wrong" | "right" | "hitCount" | "acceptedAsRule">;

export function buildLexiconHealthReport(input: {
  memoryEntries: readonly MemoryRow[];
  stableRules: readonly Pick<CorrectionRuleRow, "wrong" | "right">[];
  stableConflicts: readonly unknown[];
  segments: readonly Pick<SegmentDto, "text">[];
}): LexiconHealthReport {
  let accepted = 0;
  let noise = 0;
  let learning = 0;
  for (const row of input.memoryEntries) {
    if (row.acceptedAsRule) accepted += 1;
    else if (row.hitCount === 1) noise += 1;
    else if (row.hitCount === 2) learning += 1;
  }
  const conflicts = input.stableConflicts.length;
  let orphans = 0;
  if (input.stableRules.length > 0 && input.segments.length > 0) {
    const corpus = input.segments.map((s) => s.text ?? "").join("\n");
    orphans = input.stableRules.filter((r) => {
      const wrong = (r.wrong ?? "").trim();
      return [...wrong].length >= 2 && !corpus.includes(wrong);
    }).length;
  }
  const stable = input.stableRules.length;
  const total = input.memoryEntries.length;
  const lines = [`稳定纠错规则 ${stable} 条 · 记忆库共 ${total} 条`];
  if (noise > 0) lines.push(`${noise} 条仅命中 1 次且未采纳（噪声候选，导出词表包前建议清理）`);
  if (learning > 0) lines.push(`${learning} 条学习中（命中 2/${CORRECTION_MEMORY_STABLE_HIT}，再命中 1 次可升为稳定规则）`);
  if (conflicts > 0) lines.push(`${conflicts} 组同错形多正形冲突（须先解决再写回）`);
  if (orphans > 0) lines.push(`${orphans} 条稳定规则在当前稿中无字面匹配（悬空规则）`);
  if (noise === 0 && conflicts === 0 && orphans === 0) {
    lines.push(total === 0 && stable === 0 ? "暂无纠错记忆与稳定规则。" : "词表卫生良好，无待处理冲突或噪声项。");
  }
  return {
    stableRuleCount: stable,
    memoryTotalCount: total,
    noiseHit1Count: noise,
    learningHit2Count: learning,
    acceptedRuleCount: accepted,
    stableConflictCount: conflicts,
    orphanRuleCount: orphans,
    summaryLines: lines,
    hasActionableIssues: noise > 0 || conflicts > 0 || orphans > 0,
  };
}

export function listLearningCorrectionHintsForSegments(
  memoryEntries: readonly MemoryRow[],
  stablePairs: readonly { wrong: string; right: string }[],
  segments: readonly Pick<SegmentDto, "text">[],
): LearningCorrectionHint[] {
  const key = (wrong: string, right: string) => `${wrong}\u0000${right}`;
  const stable = new Set(stablePairs.map((p) => key(p.wrong.trim(), p.right.trim())));
  const listed = new Set<string>();
  const hints: LearningCorrectionHint[] = [];
  for (const row of memoryEntries) {
    if (row.acceptedAsRule || row.hitCount >= CORRECTION_MEMORY_STABLE_HIT) continue;
    const wrong = (row.wrong ?? "").trim();
    const right = (row.right ?? "").trim();
    if (wrong === "" || right === "" || wrong === right || stable.has(key(wrong, right)) || listed.has(key(wrong, right))) continue;
    if (!segments.some((s) => (s.text ?? "").includes(wrong) && !(s.text ?? "").includes(right))) continue;
    listed.add(key(wrong, right));
    hints.push({ beforeText: wrong, afterText: right, hitCount: row.hitCount });
  }
  return hints.sort((a, b) => b.hitCount - a.hitCount || a.beforeText.localeCompare(b.beforeText, "zh"));
}
