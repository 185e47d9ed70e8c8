// The stable correction rules applied to the polished lines after the model: longest wrong form
// first, at most 32 replacements per rule and line; a single-character rule only when accepted.
import type { CorrectionRuleRow } from "../../../ipc/correctionApi";
import { graphemeCount } from "../../text/grapheme";

export const EXPORT_POLISH_MAX_REPLACEMENTS_PER_RULE_LINE = 32;

type Rule = { wrong: string; right: string; acceptedAsRule: boolean };

function usableRules(rows: readonly CorrectionRuleRow[]): Rule[] {
  const rules = rows
    .map((r) => ({ wrong: r.wrong.trim(), right: r.right.trim(), acceptedAsRule: r.acceptedAsRule }))
    .filter((r) => r.wrong !== "" && r.right !== "" && r.wrong !== r.right);
  // Array sort is stable: rules of equal length keep the received order.
  return rules.sort((a, b) => graphemeCount(b.wrong) - graphemeCount(a.wrong));
}

// Offsets at which the wrong form sits inside the right form ("机器学" in "机器学习").
function wrongOffsetsInRight(wrong: string, right: string): number[] {
  const offsets: number[] = [];
  for (let k = right.indexOf(wrong); k >= 0; k = right.indexOf(wrong, k + 1)) offsets.push(k);
  return offsets;
}

// An occurrence that is already part of the right form stays, so "机器学习" never becomes "机器学习习".
function replaceLimited(text: string, wrong: string, right: string, limit: number): string {
  const inRight = wrongOffsetsInRight(wrong, right);
  const alreadyRight = (at: number) => inRight.some((k) => at >= k && text.startsWith(right, at - k));
  let out = "";
  let from = 0;
  let search = 0;
  for (let n = 0; n < limit; ) {
    const at = text.indexOf(wrong, search);
    if (at < 0) break;
    search = at + wrong.length;
    if (alreadyRight(at)) continue;
    out += text.slice(from, at) + right;
    from = at + wrong.length;
    n += 1;
  }
  return out + text.slice(from);
}

export function applyStableRulesToPolishLines(lines: readonly string[], rows: readonly CorrectionRuleRow[]): string[] {
  const rules = usableRules(rows);
  return lines.map((line) =>
    rules.reduce((text, rule) => {
      if (graphemeCount(rule.wrong) === 1 && !rule.acceptedAsRule) return text;
      return replaceLimited(text, rule.wrong, rule.right, EXPORT_POLISH_MAX_REPLACEMENTS_PER_RULE_LINE);
    }, line),
  );
}
