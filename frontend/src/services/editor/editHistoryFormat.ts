// Reading the project's edit-log rows for the history panel: the parsed detail, the headline, the
// detail lines and whether a row can be restored into the open file.
import { formatChineseDateTime } from "../text/chineseDateTime";
import type { EditLogEntryDto } from "../../ipc/projectTypes";

export type EditLogTextChange = { segment_idx: number; uid: string | null; before: string; after: string };
export type EditLogCorrectionPair = { before: string; after: string };

export type ParsedEditLogDetail = {
  op: string | null;
  file_id: string | null;
  source_edit_log_id: number | null;
  source_summary: string | null;
  count: number | null;
  summary: string | null;
  text_changes: EditLogTextChange[];
  correction_pairs: EditLogCorrectionPair[];
};

const RESTORABLE_KINDS = new Set(["save_segments", "restore_from_edit_log"]);
const MAX_CHANGE_LINES = 4;

const str = (v: unknown): string | null => (typeof v === "string" ? v : null);
const text = (v: unknown): string => (typeof v === "string" ? v : v == null ? "" : String(v));
const finite = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const records = (v: unknown): Record<string, unknown>[] =>
  Array.isArray(v) ? v.filter((x): x is Record<string, unknown> => typeof x === "object" && x !== null) : [];

// Never throws: text that is not a JSON object gives null.
export function parseEditLogDetail(detail: string): ParsedEditLogDetail | null {
  let raw: unknown;
  try {
    raw = JSON.parse(detail);
  } catch {
    return null;
  }
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return null;
  const d = raw as Record<string, unknown>;
  return {
    op: str(d.op),
    file_id: str(d.file_id),
    source_edit_log_id: finite(d.source_edit_log_id),
    source_summary: str(d.source_summary),
    count: finite(d.count),
    summary: str(d.summary),
    text_changes: records(d.text_changes).map((c) => ({
      segment_idx: finite(c.segment_idx) ?? 0,
      uid: str(c.uid),
      before: text(c.before),
      after: text(c.after),
    })),
    correction_pairs: records(d.correction_pairs).map((p) => ({ before: text(p.before), after: text(p.after) })),
  };
}

const changeLine = (c: EditLogTextChange) => `语段 ${c.segment_idx + 1}：「${c.before}」→「${c.after}」`;
const pairLine = (prefix: string, p: EditLogCorrectionPair) => `${prefix}：「${p.before}」→「${p.after}」`;

export function summarizeHistoryHeadline(detail: string, kind: string): string {
  const d = parseEditLogDetail(detail);
  if (!d) return kind;
  const summary = d.summary?.trim() ?? "";
  if (summary !== "") return summary;
  if (d.text_changes.length === 1) return changeLine(d.text_changes[0]);
  if (d.text_changes.length > 1) return `修改 ${d.text_changes.length} 处语段正文`;
  if (d.correction_pairs.length > 0) return pairLine("纳入记忆", d.correction_pairs[0]);
  if (d.count !== null) return `保存语段（${d.count} 条语段）`;
  return kind;
}

export function formatHistorySubLines(detail: string): string[] {
  const d = parseEditLogDetail(detail);
  if (!d) return [];
  const out: string[] = [];
  const source = d.source_summary?.trim() ?? "";
  if (d.op === "restore_from_edit_log" && source !== "") out.push(`目标版本：${source}`);
  const all = [...d.correction_pairs.map((p) => pairLine("记忆", p)), ...d.text_changes.map(changeLine)];
  out.push(...all.slice(0, MAX_CHANGE_LINES));
  if (all.length > MAX_CHANGE_LINES) out.push(`还有 ${all.length - MAX_CHANGE_LINES} 处未展开…`);
  return out;
}

export function canRestoreEditLogRow(row: EditLogEntryDto, fileId: string | null, projectBusy: boolean): boolean {
  if (projectBusy || !fileId || !row.has_snapshot || !RESTORABLE_KINDS.has(row.kind)) return false;
  return parseEditLogDetail(row.detail)?.file_id === fileId;
}

export const formatHistoryTime = formatChineseDateTime;
