// Literal find and replace over the open file's segment texts: the matches (never in frozen segments,
// never overlapping), the replacements, and the rows the find panel and its replace-all preview show.
// Offsets are UTF-16 positions in a segment's text. The panel's state lives in its controller.
import type { SegmentDto } from "../../ipc/projectTypes";
import { formatMediaTime } from "../text/formatMediaTime";

export const FIND_SEARCH_DEBOUNCE_MS = 320;
export const FIND_REPLACE_PANEL_ID = "find-replace-v2";
export const FIND_REPLACE_PREVIEW_ID = `${FIND_REPLACE_PANEL_ID}-preview`;
export const FIND_REPLACE_FIND_INPUT_ID = "find-replace-find-input";
export const FIND_REPLACE_REPLACE_INPUT_ID = "find-replace-replace-input";
export const EMPTY_TEXT_LABEL = "（空）";

export type FindMatch = { globalIndex: number; segmentIdx: number; charStart: number; charEnd: number };

export type FindMatchListItem = {
  globalIndex: number;
  segmentIdx: number;
  segmentNumber: number;
  timeLabel: string;
  startTimeLabel: string;
  fullText: string;
  charStart: number;
  charEnd: number;
  displayText: string;
  highlightStart: number;
  highlightEnd: number;
};

export type ReplaceAllPreviewRow = {
  globalIndex: number;
  segmentIdx: number;
  segmentNumber: number;
  label: string;
  timeLabel: string;
  startTimeLabel: string;
  fullText: string;
  fullTextAfter: string;
  charStart: number;
  charEnd: number;
  beforeSnippet: string;
  afterSnippet: string;
  beforeDisplayText: string;
  beforeHighlightStart: number;
  beforeHighlightEnd: number;
  afterDisplayText: string;
  afterHighlightStart: number;
  afterHighlightEnd: number;
};

type TimedSegment = Pick<SegmentDto, "start_sec" | "end_sec">;
type FindableSegment = Pick<SegmentDto, "text" | "frozen">;

export function collectLiteralFindMatches(query: string, list: readonly FindableSegment[]): FindMatch[] {
  const matches: FindMatch[] = [];
  if (query === "") return matches;
  list.forEach((segment, segmentIdx) => {
    if (segment.frozen) return;
    const text = segment.text ?? "";
    let from = 0;
    for (;;) {
      const at = text.indexOf(query, from);
      if (at < 0) break;
      matches.push({ globalIndex: matches.length, segmentIdx, charStart: at, charEnd: at + query.length });
      from = at + query.length;
    }
  });
  return matches;
}

// The text with the query's length at `charStart` replaced; unchanged when the query would run past the end.
export function replaceOnceInText(text: string, charStart: number, queryLength: number, replacement: string): string {
  if (charStart < 0 || charStart + queryLength > text.length) return text;
  return text.slice(0, charStart) + replacement + text.slice(charStart + queryLength);
}

// Every match replaced, in each segment from the last match to the first; the changed segments' indices.
export function applyReplaceAllToSegments(list: readonly SegmentDto[], query: string, replacement: string): { list: SegmentDto[]; changed: number[] } {
  const bySegment = new Map<number, FindMatch[]>();
  for (const m of collectLiteralFindMatches(query, list)) {
    const group = bySegment.get(m.segmentIdx);
    if (group) group.push(m);
    else bySegment.set(m.segmentIdx, [m]);
  }
  const changed: number[] = [];
  const next = list.map((segment, idx) => {
    const matches = bySegment.get(idx);
    if (!matches) return segment;
    let text = segment.text;
    for (let i = matches.length - 1; i >= 0; i -= 1) text = replaceOnceInText(text, matches[i].charStart, query.length, replacement);
    if (text === segment.text) return segment;
    changed.push(idx);
    return { ...segment, text };
  });
  return { list: next, changed };
}

// How many first-proofed or finalised segments a replace-all changes: its save marks them hand-edited.
export function countReviewedSegmentsReplaceAllDemotes(list: readonly SegmentDto[], query: string, replacement: string): number {
  const { changed } = applyReplaceAllToSegments(list, query, replacement);
  return changed.filter((idx) => list[idx].text_stage === "first_proof" || list[idx].text_stage === "finalized").length;
}

// Why a text tool of the open file cannot start now, or null; `noSegments` is the tool's own wording.
export function editorTextToolBlockReason(currentFileId: string | null, busy: boolean, segmentCount: number, noSegments: string): string | null {
  if (currentFileId === null) return "请先打开一个文件";
  if (busy) return "处理中，请稍候";
  if (segmentCount === 0) return noSegments;
  return null;
}

export const clampMatchIndex = (index: number, count: number) => (index < 0 || count <= 0 ? -1 : Math.min(index, count - 1));

export const matchPositionLabel = (active: number, count: number) => (count <= 0 ? "无匹配" : `第 ${active + 1}/${count} 处`);

export const formatSegmentStartTimeLabel = (s: TimedSegment) => formatMediaTime(s.start_sec);
export const formatSegmentTimeLabel = (s: TimedSegment) => `${formatMediaTime(s.start_sec)} – ${formatMediaTime(s.end_sec)}`;

// The start-aligned snippet: from the match ("…" in front when text precedes it) to the end of the text.
export function buildMatchDisplaySnippet(text: string, start: number, end: number): { displayText: string; highlightStart: number; highlightEnd: number } {
  if (text === "") return { displayText: EMPTY_TEXT_LABEL, highlightStart: 0, highlightEnd: 0 };
  const s = Math.min(Math.max(0, start), text.length);
  const e = Math.min(Math.max(s, end), text.length);
  const lead = s > 0 ? "…" : "";
  return { displayText: lead + text.slice(s), highlightStart: lead.length, highlightEnd: lead.length + e - s };
}

export function buildFindMatchListItems(matches: readonly FindMatch[], list: readonly (TimedSegment & FindableSegment)[]): FindMatchListItem[] {
  return matches.flatMap((m) => {
    const segment = list[m.segmentIdx];
    if (!segment) return [];
    const snippet = buildMatchDisplaySnippet(segment.text ?? "", m.charStart, m.charEnd);
    return [
      {
        globalIndex: m.globalIndex,
        segmentIdx: m.segmentIdx,
        segmentNumber: m.segmentIdx + 1,
        timeLabel: formatSegmentTimeLabel(segment),
        startTimeLabel: formatSegmentStartTimeLabel(segment),
        fullText: segment.text ?? "",
        charStart: m.charStart,
        charEnd: m.charEnd,
        ...snippet,
      },
    ];
  });
}

export function buildReplaceAllPreviewRows(
  matches: readonly FindMatch[],
  list: readonly (TimedSegment & FindableSegment)[],
  replacement: string,
): ReplaceAllPreviewRow[] {
  return buildFindMatchListItems(matches, list).map((item) => {
    const fullTextAfter = replaceOnceInText(item.fullText, item.charStart, item.charEnd - item.charStart, replacement);
    const after = buildMatchDisplaySnippet(fullTextAfter, item.charStart, item.charStart + replacement.length);
    return {
      globalIndex: item.globalIndex,
      segmentIdx: item.segmentIdx,
      segmentNumber: item.segmentNumber,
      label: `语段 ${item.segmentNumber}`,
      timeLabel: item.timeLabel,
      startTimeLabel: item.startTimeLabel,
      fullText: item.fullText,
      fullTextAfter,
      charStart: item.charStart,
      charEnd: item.charEnd,
      beforeSnippet: item.displayText,
      afterSnippet: after.displayText,
      beforeDisplayText: item.displayText,
      beforeHighlightStart: item.highlightStart,
      beforeHighlightEnd: item.highlightEnd,
      afterDisplayText: after.displayText,
      afterHighlightStart: after.highlightStart,
      afterHighlightEnd: after.highlightEnd,
    };
  });
}
