// The correction-memory workspace's view rules: row keys, status labels, search, order and the
// groups of one wrong form with several right forms.
import type { CorrectionMemoryEntryRow } from "../../ipc/correctionApi";
import { compareZhPinyin } from "../text/zhPinyinCompare";
import type { GlossaryListSortMode } from "./glossaryTermList";

export const CORRECTION_MEMORY_STABLE_HIT = 3;

export type CorrectionMemoryKey = { wrong: string; right: string };
export type CorrectionMemoryConflictGroup = { wrong: string; rows: CorrectionMemoryEntryRow[] };

const KEY_SEPARATOR = "\u0000";

export const correctionMemoryRowKey = (k: CorrectionMemoryKey) => `${k.wrong}${KEY_SEPARATOR}${k.right}`;

// A key without the separator or with an empty side names no pair.
export function parseCorrectionMemoryRowKey(key: string): CorrectionMemoryKey | null {
  const at = key.indexOf(KEY_SEPARATOR);
  if (at < 0) return null;
  const wrong = key.slice(0, at);
  const right = key.slice(at + 1);
  return wrong === "" || right === "" ? null : { wrong, right };
}

export function correctionMemoryStableLabel(row: Pick<CorrectionMemoryEntryRow, "acceptedAsRule" | "hitCount">): string {
  if (row.acceptedAsRule) return "已采纳";
  return row.hitCount >= CORRECTION_MEMORY_STABLE_HIT ? "已稳定" : "学习中";
}

export function filterAndSortCorrectionMemory(
  rows: readonly CorrectionMemoryEntryRow[],
  query: string,
  sort: GlossaryListSortMode,
): CorrectionMemoryEntryRow[] {
  const q = query.trim().toLowerCase();
  const shown = q === "" ? [...rows] : rows.filter((r) => r.wrong.toLowerCase().includes(q) || r.right.toLowerCase().includes(q));
  return shown.sort((a, b) => {
    if (sort === "updated") return b.updatedAtMs - a.updatedAtMs || compareZhPinyin(a.wrong, b.wrong);
    const dir = sort === "pinyin-asc" ? 1 : -1;
    return dir * compareZhPinyin(a.wrong, b.wrong) || dir * compareZhPinyin(a.right, b.right) || b.updatedAtMs - a.updatedAtMs;
  });
}

export function groupCorrectionMemoryConflicts(rows: readonly CorrectionMemoryEntryRow[]): CorrectionMemoryConflictGroup[] {
  const byWrong = new Map<string, CorrectionMemoryEntryRow[]>();
  for (const row of rows) {
    const wrong = row.wrong.trim();
    if (wrong === "") continue;
    byWrong.set(wrong, [...(byWrong.get(wrong) ?? []), row]);
  }
  const groups: CorrectionMemoryConflictGroup[] = [];
  for (const [wrong, group] of byWrong) {
    if (new Set(group.map((r) => r.right.trim())).size < 2) continue;
    groups.push({ wrong, rows: [...group].sort((a, b) => b.hitCount - a.hitCount || b.updatedAtMs - a.updatedAtMs) });
  }
  return groups.sort((a, b) => a.wrong.localeCompare(b.wrong, "zh"));
}

export function formatCorrectionMemoryBatchLabel(checkedRows: readonly CorrectionMemoryEntryRow[], checkedCount: number, hiddenCount: number): string {
  const names = checkedRows.slice(0, 3).map((r) => `${r.wrong}→${r.right}`);
  let label = names.length === 0 ? `已选 ${checkedCount} 条` : names.join("、") + (checkedCount > 3 ? ` 等 ${checkedCount} 条` : "");
  if (hiddenCount > 0) label += `（含 ${hiddenCount} 条不在当前列表）`;
  return label;
}
