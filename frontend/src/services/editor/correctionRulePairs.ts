// Stable correction rules as literal replacement pairs, and the segment changes they would make
// (longest wrong form first, non-overlapping matches).
import type { CorrectionRuleRow } from "../../ipc/correctionApi";
import type { SegmentDto } from "../../ipc/projectTypes";

export type RulePair = { wrong: string; right: string };
export type SegmentCorrectionChange = { segmentIdx: number; before: string; after: string };

export function toRulePairs(rows: readonly Pick<CorrectionRuleRow, "wrong" | "right">[]): RulePair[] {
  return rows
    .map((r) => ({ wrong: r.wrong.trim(), right: r.right.trim() }))
    .filter((p) => Array.from(p.wrong).length >= 2 && p.right !== "" && p.right !== p.wrong);
}

function applyPairs(text: string, pairs: readonly RulePair[]): string {
  let out = "";
  let i = 0;
  while (i < text.length) {
    const hit = pairs.find((p) => text.startsWith(p.wrong, i));
    if (hit) {
      out += hit.right;
      i += hit.wrong.length;
    } else {
      out += text[i];
      i += 1;
    }
  }
  return out;
}

export function buildSegmentCorrectionChanges(segments: readonly SegmentDto[], pairs: readonly RulePair[]): SegmentCorrectionChange[] {
  if (pairs.length === 0) return [];
  const ordered = [...pairs].sort((a, b) => b.wrong.length - a.wrong.length);
  const changes: SegmentCorrectionChange[] = [];
  segments.forEach((s, segmentIdx) => {
    const after = applyPairs(s.text, ordered);
    if (after !== s.text) changes.push({ segmentIdx, before: s.text, after });
  });
  return changes;
}
