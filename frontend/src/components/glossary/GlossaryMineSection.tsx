// The candidate banner "推荐加入术语表": right forms of stable correction pairs not yet in the glossary.
import type { GlossaryMineController } from "../../controllers/glossary/useGlossaryMineController";
import { CONTROL_BTN_GHOST_COMPACT, CONTROL_BTN_PRIMARY_COMPACT, CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";

export function GlossaryMineSection({ mine, disabled }: { mine: GlossaryMineController; disabled: boolean }) {
  if (mine.rows.length === 0 && !mine.loadError) return null;
  const many = mine.rows.length > 1;
  const off = disabled || mine.busy;
  return (
    <section className="glossary-mine" aria-label="推荐加入术语表">
      {mine.loadError ? <p className="glossary-error" role="alert">{mine.loadError}</p> : null}
      <div className="glossary-mine-head">
        <span>
          <strong>推荐加入术语表</strong>
          {` · ${mine.rows.length} 条来自稳定纠错记忆`}
        </span>
        <button type="button" className={CONTROL_BTN_GHOST_COMPACT} disabled={off} onClick={() => void mine.reload()}>刷新</button>
        {many ? (
          <>
            <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={off || mine.checked.size === 0} onClick={() => mine.ignore(mine.checkedRows)}>忽略选中</button>
            <button type="button" className={CONTROL_BTN_PRIMARY_COMPACT} disabled={off || mine.checked.size === 0} onClick={() => void mine.adopt(mine.checkedRows)}>采纳选中</button>
            <label className="glossary-select-all">
              <input type="checkbox" checked={mine.rows.every((r) => mine.checked.has(r.afterText))} disabled={off} onChange={mine.toggleAll} />
              {`全选（${mine.checkedRows.length}/${mine.rows.length}）`}
            </label>
          </>
        ) : null}
      </div>
      <ul className="glossary-mine-list">
        {mine.rows.map((row) => (
          <li key={row.afterText} className="glossary-mine-row">
            <input type="checkbox" aria-label={`选择 ${row.afterText}`} checked={mine.checked.has(row.afterText)} disabled={off} onChange={() => mine.toggleChecked(row.afterText)} />
            <span className="glossary-row-term">{`「${row.afterText}」`}</span>
            <span className="glossary-muted">
              {`命中 ${row.hitCount} 次`}
              {row.sampleBefore !== "" && row.sampleBefore !== row.afterText ? ` · 例：${row.sampleBefore} → ${row.afterText}` : ""}
            </span>
            <button type="button" className={CONTROL_BTN_GHOST_COMPACT} disabled={off} onClick={() => mine.ignore([row])}>忽略</button>
            <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={off} onClick={() => void mine.adopt([row])}>加入</button>
          </li>
        ))}
      </ul>
    </section>
  );
}
