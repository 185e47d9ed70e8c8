// Brings the model's polish lines back to exactly one line per segment line and keeps only small
// edits: punctuation changes and typo-sized corrections survive, larger rewrites fall back to the
// segment's own text.
import { splitGraphemes } from "../../text/grapheme";
import { isPunctuationOnlyLineDiff, stripForPunctCompare } from "../../text/punctuationCompare";

export const EXPORT_POLISH_MERGED_TAIL_MAX_GRAPHEMES = 8000;
const SMALL_EDIT_MAX_DISTANCE = 4;
const SMALL_EDIT_MAX_SHARE = 0.12;

const roughlyMatches = (a: string, b: string) => isPunctuationOnlyLineDiff(a, b);

// s = segment lines, m = model lines; the result holds exactly s lines, in segment order.
export function reconcileLlmPolishLines(segmentLines: readonly string[], modelLines: readonly string[]): string[] {
  const s = segmentLines.length;
  const m = modelLines.length;
  if (s === 0) return [];
  if (m === 0) return [...segmentLines];
  if (m === s) return [...modelLines];
  if (m > s) {
    const tail = splitGraphemes(modelLines.slice(s - 1).join("")).slice(0, EXPORT_POLISH_MERGED_TAIL_MAX_GRAPHEMES).join("");
    return [...modelLines.slice(0, s - 1), tail];
  }
  const out: string[] = [];
  let j = 0;
  for (let i = 0; i < s; i += 1) {
    if (j >= m) {
      out.push(segmentLines[i]);
      continue;
    }
    if (roughlyMatches(segmentLines[i], modelLines[j])) {
      out.push(modelLines[j]);
      j += 1;
      continue;
    }
    // The model merged this segment with the next: the merged line goes to this position (the
    // clamp below reverts it unless it is close to this segment), the next keeps its own text.
    if (i + 1 < s && roughlyMatches(segmentLines[i] + segmentLines[i + 1], modelLines[j])) {
      out.push(modelLines[j], segmentLines[i + 1]);
      i += 1;
      j += 1;
      continue;
    }
    if (s - i > m - j) {
      out.push(segmentLines[i]);
    } else {
      out.push(modelLines[j]);
      j += 1;
    }
  }
  return out;
}

export function graphemeEditDistance(a: string, b: string): number {
  const x = splitGraphemes(a);
  const y = splitGraphemes(b);
  if (x.length === 0) return y.length;
  if (y.length === 0) return x.length;
  let previous = Array.from({ length: y.length + 1 }, (_, k) => k);
  for (let i = 1; i <= x.length; i += 1) {
    const current = [i];
    for (let k = 1; k <= y.length; k += 1) {
      current[k] = Math.min(previous[k] + 1, current[k - 1] + 1, previous[k - 1] + (x[i - 1] === y[k - 1] ? 0 : 1));
    }
    previous = current;
  }
  return previous[y.length];
}

export function lineEligibleForExportTrack(before: string, after: string): boolean {
  if (isPunctuationOnlyLineDiff(before, after)) return true;
  const a = stripForPunctCompare(before);
  const b = stripForPunctCompare(after);
  const distance = graphemeEditDistance(a, b);
  const longer = Math.max(splitGraphemes(a).length, splitGraphemes(b).length);
  return distance <= SMALL_EDIT_MAX_DISTANCE || distance <= Math.max(1, Math.floor(longer * SMALL_EDIT_MAX_SHARE));
}

export function clampExportPolishLinesToEligible(segmentLines: readonly string[], modelLines: readonly string[]): string[] {
  return segmentLines.map((line, i) => {
    if (i >= modelLines.length) return line;
    const polished = modelLines[i];
    return polished === line || lineEligibleForExportTrack(line, polished) ? polished : line;
  });
}
