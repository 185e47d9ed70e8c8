import { CONTROL_BTN_GHOST_COMPACT } from "../../services/theme/styleConstants";

export type LedgerPagerProps = { label: string; page: number; pageCount: number; onPage: (page: number) => void };

// Shown only when there is more than one page.
export function LedgerPager({ label, page, pageCount, onPage }: LedgerPagerProps) {
  if (pageCount <= 1) return null;
  return (
    <nav className="ledger-pager" aria-label={label}>
      <button type="button" className={CONTROL_BTN_GHOST_COMPACT} disabled={page <= 0} onClick={() => onPage(page - 1)}>
        上一页
      </button>
      <span className="ledger-pager-status">{`第 ${page + 1} / ${pageCount} 页`}</span>
      <button type="button" className={CONTROL_BTN_GHOST_COMPACT} disabled={page >= pageCount - 1} onClick={() => onPage(page + 1)}>
        下一页
      </button>
    </nav>
  );
}
