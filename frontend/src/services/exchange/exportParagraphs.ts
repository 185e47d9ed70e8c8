// The delivery export's paragraph builder over polished lines: paragraph breaks fall only at line
// boundaries, from the model's semantic breaks and a length cap.
import { graphemeCount } from "../text/grapheme";

export const EXPORT_POLISH_MAX_PARAGRAPH_GRAPHEMES = 300;
const SHORT_PARAGRAPH_GRAPHEMES = 40;

// Ascending breaks without repeats; a semantic break after a short paragraph is dropped.
export function coalesceExportParagraphBreaks(lines: readonly string[], semanticBreaks: readonly number[]): number[] {
  if (lines.length <= 1) return [];
  const semantic = new Set(semanticBreaks.filter((b) => Number.isInteger(b) && b >= 0 && b < lines.length - 1));
  const breaks: number[] = [];
  let open = 0;
  for (let i = 0; i <= lines.length - 2; i += 1) {
    open += graphemeCount(lines[i]);
    const wouldExceed = open > 0 && open + graphemeCount(lines[i + 1]) > EXPORT_POLISH_MAX_PARAGRAPH_GRAPHEMES;
    if (wouldExceed || (semantic.has(i) && open >= SHORT_PARAGRAPH_GRAPHEMES)) {
      breaks.push(i);
      open = 0;
    }
  }
  return breaks;
}

export function buildParagraphsFromBreaks(lines: readonly string[], breaks: readonly number[]): string[] {
  if (lines.length === 0) return [];
  const closing = new Set(breaks.filter((b) => b >= 0 && b < lines.length - 1));
  const paragraphs: string[] = [];
  let open = "";
  lines.forEach((line, i) => {
    open += line;
    if (closing.has(i) || i === lines.length - 1) {
      if (open.trim() !== "") paragraphs.push(open);
      open = "";
    }
  });
  return paragraphs.length > 0 ? paragraphs : [lines.join("")];
}
