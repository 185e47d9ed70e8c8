// The export-polish request of the delivery export: whether polishing is wanted and allowed, the
// request (record-separated body, rule and glossary hints), the reconciliation of the model's
// lines with the segments, the paragraphs, and the fingerprint that ties a result to its segments.
// Entry points for the export flow: `exportWantsLlmPolish`, `assessExportPolishReadiness`,
// `fetchExportPolishResult` and `resolveExportPolishForDelivery`.
import { correctionStableRulesList, type CorrectionRuleRow } from "../../../ipc/correctionApi";
import { glossaryList } from "../../../ipc/glossaryApi";
import { postprocessExportPolish, type PostprocessExportPolishRequest } from "../../../ipc/postprocessApi";
import type { SegmentDto } from "../../../ipc/projectTypes";
import { buildParagraphsFromBreaks, coalesceExportParagraphBreaks } from "../../exchange/exportParagraphs";
import { graphemeCount } from "../../text/grapheme";
import { isLocalLoopbackLlmConfig, llmConfigHint, tryBuildPostprocessRuntimeBridge } from "../llmRuntimeStorage";
import { applyStableRulesToPolishLines } from "./exportPolishFinalize";
import { clampExportPolishLinesToEligible, reconcileLlmPolishLines } from "./exportPolishPipeline";

export const EXPORT_POLISH_LINE_SEPARATOR = "\u001e";
export const EXPORT_POLISH_LOCAL_MAX_CHARS = 40_000;
export const EXPORT_POLISH_MAX_CHARS = 120_000;
export const EXPORT_POLISH_MAX_RULE_HINTS = 48;
export const EXPORT_POLISH_MAX_GLOSSARY_HINTS = 200;
const FINGERPRINT_REVISION = "p2";

export type ExportPolishResult = { paragraphs: string[]; correctedLines: string[]; breakAfterLine: number[]; segmentsFingerprint: string };
export type ExportPolishMode = "lecture" | "clean" | string;

type SegmentTexts = readonly Pick<SegmentDto, "text">[];

export const exportPolishSegmentLines = (segments: SegmentTexts): string[] => segments.map((s) => s.text.trim()).filter((t) => t !== "");

export const joinSegmentTextsForExportPolish = (segments: SegmentTexts): string => exportPolishSegmentLines(segments).join(EXPORT_POLISH_LINE_SEPARATOR);

// Unicode scalar values, as the backend counts.
const codePointLength = (text: string) => Array.from(text).length;

export const exportWantsLlmPolish = (mode: ExportPolishMode, polishChosen: boolean): boolean => mode === "clean" || (mode === "lecture" && polishChosen);

export function resolveExportPolishBlockReason(segments: SegmentTexts, readinessReason?: string): string | undefined {
  const lines = exportPolishSegmentLines(segments);
  if (lines.length === 0) return "当前没有可导出的正文。";
  const length = codePointLength(lines.join(EXPORT_POLISH_LINE_SEPARATOR));
  if (isLocalLoopbackLlmConfig() && length > EXPORT_POLISH_LOCAL_MAX_CHARS) return "本机 LLM 润色建议单次不超过约 4 万字；请删减语段、分批导出，或改用云端模型。";
  if (length > EXPORT_POLISH_MAX_CHARS) return "正文过长（超过 12 万字），请先删减语段或取消大模型润色。";
  if (!tryBuildPostprocessRuntimeBridge()) return readinessReason?.trim() || llmConfigHint();
  return undefined;
}

export function assessExportPolishReadiness(segments: SegmentTexts, mode: ExportPolishMode, polishChosen: boolean, readinessReason?: string): { canExport: boolean; blockReason: string | undefined } {
  if (!exportWantsLlmPolish(mode, polishChosen)) return { canExport: true, blockReason: undefined };
  const blockReason = resolveExportPolishBlockReason(segments, readinessReason);
  return { canExport: blockReason === undefined, blockReason };
}

export function buildExportPolishRuleHints(rules: readonly CorrectionRuleRow[]): string | undefined {
  const lines = rules
    .map((r) => ({ wrong: r.wrong.trim(), right: r.right.trim() }))
    .filter((r) => r.wrong !== "" && r.right !== "" && r.wrong !== r.right)
    .slice(0, EXPORT_POLISH_MAX_RULE_HINTS)
    .map((r) => `- 「${r.wrong}」→「${r.right}」${graphemeCount(r.wrong) === 1 ? "（单字，须在对应行替换）" : ""}`);
  return lines.length > 0 ? lines.join("\n") : undefined;
}

// Code-unit order, as the backend's lexicon pack sorts.
const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function buildExportPolishGlossaryHints(terms: readonly string[]): string | undefined {
  const unique = [...new Set(terms.map((t) => t.trim()).filter((t) => t !== ""))].sort(byCodeUnits).slice(0, EXPORT_POLISH_MAX_GLOSSARY_HINTS);
  return unique.length > 0 ? unique.map((t) => `- ${t}`).join("\n") : undefined;
}

// "p2:{lines}:{length}:{hash}" over the LF-joined segment lines (djb2 with XOR, 32-bit).
export function fingerprintExportPolishSegments(segments: SegmentTexts): string {
  const lines = exportPolishSegmentLines(segments);
  const joined = lines.join("\n");
  let h = 5381;
  for (let i = 0; i < joined.length; i += 1) h = (Math.imul(h, 33) ^ joined.charCodeAt(i)) >>> 0;
  return [FINGERPRINT_REVISION, lines.length, joined.length, h.toString(16)].join(":");
}

const withoutLineBreaks = (text: string) => text.replace(/[\r\n]/g, "");

export function assertExportPolishParagraphsAlignLines(paragraphs: readonly string[], lines: readonly string[]): void {
  if (withoutLineBreaks(paragraphs.join("")) !== withoutLineBreaks(lines.join(""))) {
    throw new Error(`润色段落与语段行正文不一致（${paragraphs.length} 段 / ${lines.length} 行），请重试导出。`);
  }
}

export async function fetchExportPolishResult(segments: SegmentTexts, requestId?: string): Promise<ExportPolishResult> {
  const reason = resolveExportPolishBlockReason(segments);
  if (reason) throw new Error(reason);
  const runtime = tryBuildPostprocessRuntimeBridge();
  if (!runtime) throw new Error("LLM 未配置。");
  const lines = exportPolishSegmentLines(segments);
  const [rules, glossary] = await Promise.all([correctionStableRulesList(), glossaryList(null)]);
  const ruleHints = buildExportPolishRuleHints(rules);
  const glossaryHints = buildExportPolishGlossaryHints(glossary.map((t) => t.term));
  const req: PostprocessExportPolishRequest = {
    task: "export_polish",
    ...(requestId ? { requestId } : {}),
    body: lines.join(EXPORT_POLISH_LINE_SEPARATOR),
    lineCount: lines.length,
    runtime,
    ...(ruleHints ? { ruleHints } : {}),
    ...(glossaryHints ? { glossaryHints } : {}),
  };
  const reply = await postprocessExportPolish(req);
  if (reply.punctLines.length === 0) throw new Error("模型未返回 lines（标点行），请重试。");
  const reconciled = reconcileLlmPolishLines(lines, reply.punctLines);
  const correctedLines = applyStableRulesToPolishLines(clampExportPolishLinesToEligible(lines, reconciled), rules);
  const breakAfterLine = coalesceExportParagraphBreaks(correctedLines, reply.breakAfterLine);
  const paragraphs = correctedLines.some((l) => l.trim() !== "") ? buildParagraphsFromBreaks(correctedLines, breakAfterLine) : [];
  if (paragraphs.length === 0) throw new Error("无法生成语义自然段，请重试。");
  assertExportPolishParagraphsAlignLines(paragraphs, correctedLines);
  return { paragraphs, correctedLines, breakAfterLine, segmentsFingerprint: fingerprintExportPolishSegments(segments) };
}

export function resolveExportPolishForDelivery(segments: SegmentTexts, result: ExportPolishResult): ExportPolishResult {
  if (fingerprintExportPolishSegments(segments) !== result.segmentsFingerprint) throw new Error("润色结果与当前语段不一致，请重试导出。");
  assertExportPolishParagraphsAlignLines(result.paragraphs, result.correctedLines);
  return result;
}
