// The summary of an export polish for the DOCX appendix and the detail the polish leaves in the
// edit log.
import { extractSingleTextDiffParts } from "../text/textDiff";
import { joinSegmentTextsForExportPolish } from "./exportPolishModes";

const EXCERPT_LENGTH = 120;
const PAIR_EXCERPT_LENGTH = 60;
const SUMMARY_LINE_CAP = 48;
const PARAGRAPHS_COMPARED = 12;
const EDIT_LOG_TEXT_CUT = 4000;

function excerpt(text: string, limit: number): string {
  const flat = text.replace(/\s+/g, " ").trim();
  return flat.length > limit ? `${flat.slice(0, limit)}…` : flat;
}

type PolishTexts = { before: string; after: string; segCount: number };

function polishTexts(segmentTexts: readonly string[], paragraphs: readonly string[]): PolishTexts {
  return {
    before: joinSegmentTextsForExportPolish(segmentTexts.map((text) => ({ text }))),
    after: paragraphs.join("\n\n"),
    segCount: segmentTexts.filter((t) => t.trim() !== "").length,
  };
}

export function buildExportPolishRevisionLines(segmentTexts: readonly string[], paragraphs: readonly string[]): string[] {
  const { before, after, segCount } = polishTexts(segmentTexts, paragraphs);
  if (before === after) return ["润色后与导出前正文一致（无可见改动）。"];
  const lines = [`语段 ${segCount} 条 → 润色后 ${paragraphs.length} 个自然段。`];
  const diff = extractSingleTextDiffParts(before, after);
  if (diff && (diff.removed !== "" || diff.inserted !== "")) {
    lines.push(`全文差异：删「${excerpt(diff.removed, EXCERPT_LENGTH)}」/ 增「${excerpt(diff.inserted, EXCERPT_LENGTH)}」`);
  }
  const pairs = Math.min(Math.max(segCount, paragraphs.length), PARAGRAPHS_COMPARED);
  for (let i = 0; i < pairs; i++) {
    const seg = (segmentTexts[i] ?? "").trim();
    const par = (paragraphs[i] ?? "").trim();
    if ((seg === "" && par === "") || seg === par) continue;
    lines.push(`第 ${i + 1} 段：「${excerpt(seg, PAIR_EXCERPT_LENGTH)}」→「${excerpt(par, PAIR_EXCERPT_LENGTH)}」`);
    if (lines.length >= SUMMARY_LINE_CAP) {
      lines.push("…（更多修订行已省略）");
      break;
    }
  }
  return lines.slice(0, SUMMARY_LINE_CAP);
}

export type ExportPolishEditLogDetail = {
  op: "export_llm_polish";
  file_id: string;
  summary: string;
  paragraph_count_before: number;
  paragraph_count_after: number;
  text_changes: { segment_idx: number; uid: string; before: string; after: string }[];
};

const cutText = (text: string) => (text.length > EDIT_LOG_TEXT_CUT ? `${text.slice(0, EDIT_LOG_TEXT_CUT)}…` : text);

export function buildExportPolishEditLogDetail(fileId: string, segmentTexts: readonly string[], paragraphs: readonly string[]): ExportPolishEditLogDetail {
  const { before, after, segCount } = polishTexts(segmentTexts, paragraphs);
  return {
    op: "export_llm_polish",
    file_id: fileId,
    summary: `导出大模型润色：${segCount} 条语段 → ${paragraphs.length} 个自然段`,
    paragraph_count_before: segCount,
    paragraph_count_after: paragraphs.length,
    text_changes: [{ segment_idx: 0, uid: "", before: cutText(before), after: cutText(after) }],
  };
}
