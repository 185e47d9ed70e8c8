// Stage A, the deterministic correction pass of the editor: text hygiene (punctuation and letter width,
// white space, repeated marks), the stable correction rules applied by graphemes with the longest wrong
// form first, the conflicts that block a write-back, the transcription hints shown beside the preview,
// and the before/after display shared with the stage-B preview. Pure functions; the panel's state is
// its controller's.
import type { CorrectionRuleRow } from "../../ipc/correctionApi";
import type { SegmentDto } from "../../ipc/projectTypes";
import { extractSingleTextDiffParts } from "../text/textDiff";
import { graphemeCount, splitGraphemes } from "../text/grapheme";
import { EMPTY_TEXT_LABEL, formatSegmentStartTimeLabel, formatSegmentTimeLabel } from "./findReplace";

export type CorrectionRulePair = { wrong: string; right: string };
export type CorrectionHighlight = { startG: number; endG: number };
export type CorrectionHintPair = { beforeText: string; afterText: string };

export type SegmentCorrectionChange = {
  segmentIdx: number;
  uid: string;
  segmentNumber: number;
  timeLabel: string;
  startTimeLabel: string;
  beforeText: string;
  afterText: string;
  replacementCount: number;
  beforeHighlights: CorrectionHighlight[];
  afterHighlights: CorrectionHighlight[];
};

export type StableCorrectionRuleConflict = { wrong: string; rights: string[] };

const MIN_WRONG_UNITS = 2;
const SNIPPET_LEAD_GRAPHEMES = 24;
const RULE_HINT_PREFIX = "correction_rule_hint:";
const zhCompare = (a: string, b: string) => a.localeCompare(b, "zh");

// Trimmed pairs in the backend's order, without short wrong forms, empty right forms and no-ops.
export function correctionRulePairsFromStableRules(rows: readonly Pick<CorrectionRuleRow, "wrong" | "right">[]): CorrectionRulePair[] {
  return rows
    .map((r) => ({ wrong: (r.wrong ?? "").trim(), right: (r.right ?? "").trim() }))
    .filter((p) => p.wrong.length >= MIN_WRONG_UNITS && p.right !== "" && p.wrong !== p.right);
}

// --- Hygiene ---

const isDigit = (c: string | undefined) => c !== undefined && c >= "0" && c <= "9";
const isCjk = (c: string | undefined) => {
  if (c === undefined) return false;
  const cp = c.codePointAt(0) ?? 0;
  return (cp >= 0x4e00 && cp <= 0x9fff) || (cp >= 0x3400 && cp <= 0x4dbf) || (cp >= 0x3040 && cp <= 0x30ff);
};
const FULL_WIDTH_PUNCT: Readonly<Record<string, string>> = {
  ",": "，", "!": "！", "?": "？", ";": "；", ":": "：", "(": "（", ")": "）", "[": "［", "]": "］", "{": "｛", "}": "｝", "-": "－", "~": "～",
};
const COLLAPSIBLE_MARKS = new Set([..."，。！？；：、…—－,.!?;:-"]);

function widenPunctuation(text: string): string {
  const chars = [...text.replace(/\.{2,}/g, "…")];
  return chars
    .map((c, i) => {
      const prev = chars[i - 1];
      const next = chars[i + 1];
      if (c === ".") {
        if (isDigit(prev) && isDigit(next)) return c;
        return i === 0 || i === chars.length - 1 || isCjk(prev) || isCjk(next) ? "。" : c;
      }
      if (c === ":" && isDigit(prev) && isDigit(next)) return c;
      return FULL_WIDTH_PUNCT[c] ?? c;
    })
    .join("");
}

const narrowLettersAndDigits = (text: string) =>
  text.replace(/[\uff10-\uff19\uff21-\uff3a\uff41-\uff5a]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xfee0)).replace(/\u3000/g, " ");

const tidyWhiteSpace = (text: string) =>
  text
    .replace(/[^\S\n]+/g, " ")
    .replace(/ *\n */g, "\n")
    .replace(/^ +| +$/g, "");

function collapseRepeatedMarks(text: string): string {
  const out: string[] = [];
  for (const c of text) if (!(COLLAPSIBLE_MARKS.has(c) && out[out.length - 1] === c)) out.push(c);
  return out.join("");
}

export function applySegmentTextHygiene(text: string): string {
  return collapseRepeatedMarks(tidyWhiteSpace(narrowLettersAndDigits(widenPunctuation(text.normalize("NFKC")))));
}

// --- Rules ---

export type RuleApplication = { text: string; count: number; beforeHighlights: CorrectionHighlight[]; afterHighlights: CorrectionHighlight[] };

export function applyCorrectionRulesToText(text: string, pairs: readonly CorrectionRulePair[]): RuleApplication {
  if (text === "" || pairs.length === 0) return { text, count: 0, beforeHighlights: [], afterHighlights: [] };
  const ordered = pairs
    .map((p, order) => ({ ...p, order, wrongG: splitGraphemes(p.wrong), rightG: splitGraphemes(p.right) }))
    .sort((a, b) => b.wrong.length - a.wrong.length || a.order - b.order);
  const clusters = splitGraphemes(text);
  const out: string[] = [];
  const beforeHighlights: CorrectionHighlight[] = [];
  const afterHighlights: CorrectionHighlight[] = [];
  let count = 0;
  let pos = 0;
  while (pos < clusters.length) {
    const hit = ordered.find((p) => p.wrongG.length > 0 && clusters.slice(pos, pos + p.wrongG.length).join("") === p.wrong);
    if (!hit) {
      out.push(clusters[pos]);
      pos += 1;
      continue;
    }
    beforeHighlights.push({ startG: pos, endG: pos + hit.wrongG.length });
    afterHighlights.push({ startG: out.length, endG: out.length + hit.rightG.length });
    out.push(...hit.rightG);
    pos += hit.wrongG.length;
    count += 1;
  }
  return { text: out.join(""), count, beforeHighlights, afterHighlights };
}

// The one changed region between two texts, by graphemes.
export function diffToCorrectionHighlights(before: string, after: string): { beforeHighlights: CorrectionHighlight[]; afterHighlights: CorrectionHighlight[] } {
  const parts = extractSingleTextDiffParts(before, after);
  if (!parts) return { beforeHighlights: [], afterHighlights: [] };
  const startG = graphemeCount(parts.prefix);
  const removed = graphemeCount(parts.removed);
  const inserted = graphemeCount(parts.inserted);
  return {
    beforeHighlights: removed > 0 ? [{ startG, endG: startG + removed }] : [],
    afterHighlights: inserted > 0 ? [{ startG, endG: startG + inserted }] : [],
  };
}

const changeBase = (s: SegmentDto, idx: number) => ({
  segmentIdx: idx,
  uid: s.uid ?? "",
  segmentNumber: idx + 1,
  timeLabel: formatSegmentTimeLabel(s),
  startTimeLabel: formatSegmentStartTimeLabel(s),
});

export function buildStageAPreviewChanges(list: readonly SegmentDto[], pairs: readonly CorrectionRulePair[]): SegmentCorrectionChange[] {
  return list.flatMap((s, idx) => {
    if (s.frozen) return [];
    const before = s.text ?? "";
    const cleaned = applySegmentTextHygiene(before);
    const ruled = applyCorrectionRulesToText(cleaned, pairs);
    if (ruled.text === before) return [];
    const count = ruled.count + (cleaned !== before ? 1 : 0);
    return [{ ...changeBase(s, idx), beforeText: before, afterText: ruled.text, replacementCount: count, ...diffToCorrectionHighlights(before, ruled.text) }];
  });
}

// Rule-only changes (no hygiene) of every segment the rules touch.
export function buildSegmentCorrectionChanges(list: readonly SegmentDto[], pairs: readonly CorrectionRulePair[]): SegmentCorrectionChange[] {
  return list.flatMap((s, idx) => {
    if (s.frozen) return [];
    const r = applyCorrectionRulesToText(s.text ?? "", pairs);
    if (r.count === 0) return [];
    return [{ ...changeBase(s, idx), beforeText: s.text ?? "", afterText: r.text, replacementCount: r.count, beforeHighlights: r.beforeHighlights, afterHighlights: r.afterHighlights }];
  });
}

export const countHygieneTouchedSegments = (list: readonly SegmentDto[]) => list.filter((s) => applySegmentTextHygiene(s.text ?? "") !== (s.text ?? "")).length;

// --- Conflicts ---

export function detectStableCorrectionRuleConflicts(rows: readonly Pick<CorrectionRuleRow, "wrong" | "right">[]): StableCorrectionRuleConflict[] {
  const groups = new Map<string, Set<string>>();
  for (const r of rows) {
    const wrong = (r.wrong ?? "").trim();
    const right = (r.right ?? "").trim();
    if (wrong === "" || right === "" || wrong === right) continue;
    groups.set(wrong, (groups.get(wrong) ?? new Set()).add(right));
  }
  return [...groups]
    .filter(([, rights]) => rights.size >= 2)
    .map(([wrong, rights]) => ({ wrong, rights: [...rights].sort(zhCompare) }))
    .sort((a, b) => zhCompare(a.wrong, b.wrong));
}

export function formatStableRuleConflictMessage(conflicts: readonly StableCorrectionRuleConflict[]): string {
  const lines = conflicts.map((c) => `「${c.wrong}」对应 ${c.rights.map((r) => `「${r}」`).join("、")}`);
  return `稳定纠错规则存在冲突，请先在「热词与记忆」中决议后再应用：${lines.join("；")}`;
}

// --- Transcription hints ---

export function parseCorrectionRuleHintsFromWarnings(warnings: readonly string[]): CorrectionHintPair[] {
  const seen = new Set<string>();
  const hints: CorrectionHintPair[] = [];
  for (const w of warnings) {
    if (!w.startsWith(RULE_HINT_PREFIX)) continue;
    const [before = "", after = ""] = w.slice(RULE_HINT_PREFIX.length).split("->");
    const pair = { beforeText: before.trim(), afterText: after.trim() };
    const key = `${pair.beforeText}\u0000${pair.afterText}`;
    if (pair.beforeText === "" || pair.afterText === "" || seen.has(key)) continue;
    seen.add(key);
    hints.push(pair);
  }
  return hints;
}

export function filterReadOnlyCorrectionRuleHints(hints: readonly CorrectionHintPair[], pairs: readonly CorrectionRulePair[]): CorrectionHintPair[] {
  const stable = new Set(pairs.map((p) => `${p.wrong}\u0000${p.right}`));
  return hints.filter((h) => !stable.has(`${h.beforeText}\u0000${h.afterText}`));
}

// --- Display ---

export type TextChangeRowDisplay = {
  variant: "wrap" | "snippet";
  beforeText: string;
  afterText: string;
  beforeHighlights: CorrectionHighlight[];
  afterHighlights: CorrectionHighlight[];
};

// One side cut from 24 graphemes before its changed region to the end, the highlight moved with it.
function snippetSide(text: string, highlights: CorrectionHighlight[], regionStart: number): { text: string; highlights: CorrectionHighlight[] } {
  if (text === "") return { text: EMPTY_TEXT_LABEL, highlights: [] };
  const start = Math.max(0, regionStart - SNIPPET_LEAD_GRAPHEMES);
  if (start === 0) return { text, highlights };
  const shift = start - 1;
  return {
    text: `…${splitGraphemes(text).slice(start).join("")}`,
    highlights: highlights.map((h) => ({ startG: h.startG - shift, endG: h.endG - shift })),
  };
}

export function resolveTextChangeRowDisplay(before: string, after: string, focused: boolean): TextChangeRowDisplay {
  const variant = focused ? "wrap" : "snippet";
  if (before === after) {
    const whole = before === "" ? EMPTY_TEXT_LABEL : before;
    return { variant, beforeText: whole, afterText: whole, beforeHighlights: [], afterHighlights: [] };
  }
  const diff = diffToCorrectionHighlights(before, after);
  if (focused) {
    return {
      variant,
      beforeText: before === "" ? EMPTY_TEXT_LABEL : before,
      afterText: after === "" ? EMPTY_TEXT_LABEL : after,
      beforeHighlights: before === "" ? [] : diff.beforeHighlights,
      afterHighlights: after === "" ? [] : diff.afterHighlights,
    };
  }
  const regionStart = (diff.beforeHighlights[0] ?? diff.afterHighlights[0])?.startG ?? 0;
  const b = snippetSide(before, diff.beforeHighlights, regionStart);
  const a = snippetSide(after, diff.afterHighlights, regionStart);
  return { variant, beforeText: b.text, afterText: a.text, beforeHighlights: b.highlights, afterHighlights: a.highlights };
}

// The first before highlight of a change as UTF-16 offsets in its before text, for the editor.
export function correctionChangeEditorRange(change: Pick<SegmentCorrectionChange, "beforeText" | "beforeHighlights">): { charStart: number; charEnd: number } | null {
  const h = change.beforeHighlights[0];
  if (!h || h.endG <= h.startG) return null;
  const g = splitGraphemes(change.beforeText);
  const charStart = g.slice(0, h.startG).join("").length;
  const charEnd = charStart + g.slice(h.startG, h.endG).join("").length;
  return charEnd > charStart ? { charStart, charEnd } : null;
}
