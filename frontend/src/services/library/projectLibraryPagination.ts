// How many rows of the ledger fit its measured height, and which page shows which rows.

export const LEDGER_LIST_ROW_BUDGET_PX = 56;
export const LEDGER_PAGER_PX = 40;
export const LEDGER_ACTION_BAR_PX = 36;
export const LEDGER_PAGE_SIZE_FALLBACK = 8;
export const LEDGER_PAGE_SIZE_MIN = 6;
export const LEDGER_PAGE_SIZE_MAX = 12;
const LEDGER_LIST_SLACK_PX = 4;

const measured = (heightPx: number) => Number.isFinite(heightPx) && heightPx > 0;
const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));
const rowsIn = (px: number) => Math.floor(Math.max(0, px) / LEDGER_LIST_ROW_BUDGET_PX);

export function projectLibraryPageSizeForHeight(heightPx: number): number {
  if (!measured(heightPx)) return LEDGER_PAGE_SIZE_FALLBACK;
  const n = rowsIn(heightPx - LEDGER_PAGER_PX - LEDGER_LIST_SLACK_PX);
  return n < 1 ? LEDGER_PAGE_SIZE_MIN : clamp(n, LEDGER_PAGE_SIZE_MIN, LEDGER_PAGE_SIZE_MAX);
}

// Below the expanded project's own row, its action bar and the pager.
export function projectLibraryFilePageSizeForHeight(heightPx: number): number {
  if (!measured(heightPx)) return LEDGER_PAGE_SIZE_FALLBACK;
  const reserved = LEDGER_LIST_ROW_BUDGET_PX + LEDGER_ACTION_BAR_PX + LEDGER_PAGER_PX + LEDGER_LIST_SLACK_PX;
  return clamp(rowsIn(heightPx - reserved), 1, LEDGER_PAGE_SIZE_MAX);
}

export const welcomeRecentPageSizeForHeight = projectLibraryPageSizeForHeight;

export function projectLibraryPageCount(itemCount: number, pageSize: number): number {
  if (itemCount <= 0) return 1;
  return Math.ceil(itemCount / Math.max(1, pageSize));
}

export function clampProjectLibraryPage(page: number, pageCount: number): number {
  if (!Number.isFinite(page)) return 0;
  return clamp(Math.floor(page), 0, Math.max(0, pageCount - 1));
}

export function projectLibraryPageItems<T>(items: readonly T[], page: number, pageSize: number): T[] {
  const size = Math.max(1, pageSize);
  const at = clampProjectLibraryPage(page, projectLibraryPageCount(items.length, size)) * size;
  return items.slice(at, at + size);
}

export function projectLibraryPageForId(items: readonly { id: string }[], id: string, pageSize: number): number {
  const at = items.findIndex((item) => item.id === id);
  return at < 0 ? 0 : Math.floor(at / Math.max(1, pageSize));
}
