// A read-only hygiene report of the correction memory, and the learning pairs that still match the
// open transcript.
import type { CorrectionMemoryEntryRow, CorrectionRuleRow } from "../../ipc/correctionApi";
import { CORRECTION_MEMORY_STABLE_HIT } from "./correctionMemoryView";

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

type SegmentText = { text: string };

export function buildLexiconHealthReport(
  memoryRows: readonly CorrectionMemoryEntryRow[],
  stableRules: readonly CorrectionRuleRow[],
  conflicts: readonly unknown[],
  segments: readonly SegmentText[],
): LexiconHealthReport {
  let noise = 0;
  let learning = 0;
  let accepted = 0;
  for (const row of memoryRows) {
    if (row.acceptedAsRule) accepted += 1;
    else if (row.hitCount === 1) noise += 1;
    else if (row.hitCount === 2) learning += 1;
  }
  let orphans = 0;
  if (stableRules.length > 0 && segments.length > 0) {
    const corpus = segments.map((s) => s.text).join("\n");
    orphans = stableRules.filter((r) => {
      const wrong = r.wrong.trim();
      return [...wrong].length >= 2 && !corpus.includes(wrong);
    }).length;
  }
  const lines = [`稳定纠错规则 ${stableRules.length} 条 · 记忆库共 ${memoryRows.length} 条`];
  if (noise > 0) lines.push(`${noise} 条仅命中 1 次且未采纳（噪声候选，导出词表包前建议清理）`);
  if (learning > 0) lines.push(`${learning} 条学习中（命中 2/${CORRECTION_MEMORY_STABLE_HIT}，再命中 1 次可升为稳定规则）`);
  if (conflicts.length > 0) lines.push(`${conflicts.length} 组同错形多正形冲突（须先解决再写回）`);
  if (orphans > 0) lines.push(`${orphans} 条稳定规则在当前稿中无字面匹配（悬空规则）`);
  if (noise === 0 && conflicts.length === 0 && orphans === 0) {
    lines.push(memoryRows.length === 0 && stableRules.length === 0 ? "暂无纠错记忆与稳定规则。" : "词表卫生良好，无待处理冲突或噪声项。");
  }
  return {
    stableRuleCount: stableRules.length,
    memoryTotalCount: memoryRows.length,
    noiseHit1Count: noise,
    learningHit2Count: learning,
    acceptedRuleCount: accepted,
    stableConflictCount: conflicts.length,
    orphanRuleCount: orphans,
    summaryLines: lines,
    hasActionableIssues: noise > 0 || conflicts.length > 0 || orphans > 0,
  };
}

export function listLearningCorrectionHintsForSegments(
  memoryRows: readonly CorrectionMemoryEntryRow[],
  stablePairs: readonly { wrong: string; right: string }[],
  segments: readonly SegmentText[],
): LearningCorrectionHint[] {
  const pairKey = (w: string, r: string) => `${w}\u0000${r}`;
  const stable = new Set(stablePairs.map((p) => pairKey(p.wrong.trim(), p.right.trim())));
  const listed = new Set<string>();
  const hints: LearningCorrectionHint[] = [];
  for (const row of memoryRows) {
    if (row.acceptedAsRule || row.hitCount >= CORRECTION_MEMORY_STABLE_HIT) continue;
    const wrong = row.wrong.trim();
    const right = row.right.trim();
    if (wrong === "" || right === "" || wrong === right) continue;
    const key = pairKey(wrong, right);
    if (stable.has(key) || listed.has(key)) continue;
    if (!segments.some((s) => s.text.includes(wrong) && !s.text.includes(right))) continue;
    listed.add(key);
    hints.push({ beforeText: wrong, afterText: right, hitCount: row.hitCount });
  }
  return hints.sort((a, b) => b.hitCount - a.hitCount || a.beforeText.localeCompare(b.beforeText, "zh"));
}
