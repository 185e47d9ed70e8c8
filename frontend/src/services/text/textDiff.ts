// The one changed span between two versions of a text, found by graphemes.
import { splitGraphemes } from "./grapheme";

export type TextDiffKind = "insert" | "delete" | "replace";
export type TextDiffSpan = { start: number; end: number; kind: TextDiffKind };
export type SingleTextDiffParts = { prefix: string; removed: string; inserted: string; suffix: string; kind: TextDiffKind };

type Change = { before: string[]; after: string[]; prefix: number; beforeEnd: number; afterEnd: number; kind: TextDiffKind };

function findChange(beforeText: string, afterText: string): Change | null {
  if (beforeText === afterText) return null;
  const before = splitGraphemes(beforeText);
  const after = splitGraphemes(afterText);
  let prefix = 0;
  while (prefix < before.length && prefix < after.length && before[prefix] === after[prefix]) prefix++;
  let beforeEnd = before.length;
  let afterEnd = after.length;
  while (beforeEnd > prefix && afterEnd > prefix && before[beforeEnd - 1] === after[afterEnd - 1]) {
    beforeEnd--;
    afterEnd--;
  }
  const kind: TextDiffKind = beforeEnd === prefix ? "insert" : afterEnd === prefix ? "delete" : "replace";
  return { before, after, prefix, beforeEnd, afterEnd, kind };
}

const codeUnits = (graphemes: string[], from: number, to: number) => graphemes.slice(from, to).join("").length;

export function computeSingleTextDiff(before: string, after: string): TextDiffSpan[] {
  const change = findChange(before, after);
  if (!change) return [];
  const start = codeUnits(change.after, 0, change.prefix);
  return [{ start, end: start + codeUnits(change.after, change.prefix, change.afterEnd), kind: change.kind }];
}

export function extractSingleTextDiffParts(before: string, after: string): SingleTextDiffParts | null {
  const change = findChange(before, after);
  if (!change) return null;
  return {
    prefix: change.after.slice(0, change.prefix).join(""),
    removed: change.before.slice(change.prefix, change.beforeEnd).join(""),
    inserted: change.after.slice(change.prefix, change.afterEnd).join(""),
    suffix: change.after.slice(change.afterEnd).join(""),
    kind: change.kind,
  };
}
