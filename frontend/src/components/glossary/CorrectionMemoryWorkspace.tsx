// The "memory" sub-workspace: learned correction pairs with search, order, conflict banner,
// batch accept and delete, and the pair inspector.
import { IconRefresh } from "@tabler/icons-react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import type { CorrectionMemoryEntryRow } from "../../ipc/correctionApi";
import { canSaveCorrectionDraft } from "../../controllers/glossary/useCorrectionMemoryController";
import type { GlossaryPageController } from "../../controllers/glossary/useGlossaryPageController";
import { correctionMemoryRowKey, correctionMemoryStableLabel, formatCorrectionMemoryBatchLabel } from "../../services/glossary/correctionMemoryView";
import {
  CONTROL_BTN_DANGER_COMPACT,
  CONTROL_BTN_GHOST_COMPACT,
  CONTROL_BTN_PRIMARY,
  CONTROL_BTN_PRIMARY_COMPACT,
  CONTROL_BTN_SECONDARY_COMPACT,
  CONTROL_TEXT_INPUT,
  CONTROL_TEXT_INPUT_COMPACT,
} from "../../services/theme/styleConstants";
import { GlossaryEditorForm, GlossaryLines, GlossarySortSelect, SelectAllCheckbox } from "./GlossaryShared";

type Props = { p: GlossaryPageController; compact: boolean };

const isStableRow = (r: CorrectionMemoryEntryRow) => r.isStable || r.acceptedAsRule;

function ConflictBanner({ p }: { p: GlossaryPageController }) {
  const groups = p.mem.conflictGroups;
  if (groups.length === 0) return null;
  return (
    <section className="glossary-conflicts" aria-label="同错形、多种正词">
      <h4>同错形、多种正词</h4>
      <p className="glossary-hint">以下错形对应多个正词；应用规则时同长度下后写入者优先。请合并或删除不需要的条目。</p>
      <ul>
        {groups.map((g) => (
          <li key={g.wrong}>{`「${g.wrong}」 → ${g.rows.map((r) => `${r.right} (hit ${r.hitCount})`).join(" · ")}`}</li>
        ))}
      </ul>
    </section>
  );
}

function MemoryInspector({ p, compact }: Props) {
  const { mem } = p;
  const d = mem.draft;
  const editing = mem.editKey !== null;
  const set = (patch: Partial<typeof d>) => mem.setDraft({ ...d, ...patch });
  return (
    <GlossaryEditorForm
      title={editing ? "编辑记忆" : "新建记忆"}
      compact={compact}
      disabled={p.disabled}
      submitLabel={editing ? "保存修改" : "添加记忆"}
      canSubmit={canSaveCorrectionDraft(d)}
      deleteLabel={editing ? "删除纠错记忆" : null}
      onSubmit={() => void mem.save()}
      onDelete={p.deleteMemoryFromEditor}
      onClose={p.closeMemoryInspector}
    >
      <p className="glossary-hint">错词不会进入 ASR 热词。命中 ≥3 次或勾选「采纳为规则」后可用于工具栏「纠错规则」；满 3 次时正词会自动加入术语表。</p>
      <label className="dialog-field">
        <span className="dialog-field-label">错词（转写/稿中常见形）</span>
        <input className={CONTROL_TEXT_INPUT} placeholder="例如：智控" value={d.wrong} disabled={p.disabled} onChange={(e) => set({ wrong: e.target.value })} />
      </label>
      <label className="dialog-field">
        <span className="dialog-field-label">正词（期望写法）</span>
        <input className={CONTROL_TEXT_INPUT} placeholder="例如：制控" value={d.right} disabled={p.disabled} onChange={(e) => set({ right: e.target.value })} />
      </label>
      <label className="glossary-check-field">
        <input type="checkbox" checked={d.acceptedAsRule} disabled={p.disabled} onChange={(e) => set({ acceptedAsRule: e.target.checked })} />
        <span>采纳为规则</span>
      </label>
      <p className="glossary-hint">立即用于 F1 / 转写提示，不等待命中次数</p>
    </GlossaryEditorForm>
  );
}

function BatchBar({ p }: { p: GlossaryPageController }) {
  const { mem } = p;
  if (mem.selection.checked.length === 0) return null;
  const acceptable = mem.checkedRows.some((r) => !r.acceptedAsRule);
  return (
    <div className="glossary-batch-bar" role="toolbar" aria-label="批量操作">
      <span className="glossary-batch-label">{formatCorrectionMemoryBatchLabel(mem.checkedRows, mem.selection.checked.length, mem.selection.hiddenCheckedCount)}</span>
      <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={p.disabled || !acceptable} title={acceptable ? undefined : "所选条目均已采纳为规则"} onClick={() => void mem.acceptChecked()}>采纳为规则</button>
      <button type="button" className={CONTROL_BTN_DANGER_COMPACT} disabled={p.disabled} onClick={() => void mem.requestBatchDelete()}>{mem.selection.deleteConfirm ? "确认删除" : "删除"}</button>
      <button type="button" className={CONTROL_BTN_GHOST_COMPACT} onClick={mem.selection.clear}>取消选择</button>
    </div>
  );
}

export function CorrectionMemoryWorkspace({ p, compact }: Props) {
  const { mem } = p;
  const stableCount = mem.rows.filter((r) => r.isStable).length;
  const conflicts = mem.conflictGroups.length;
  return (
    <div className={p.memoryInspectorOpen && !compact ? "glossary-split" : "glossary-single"}>
      <div className="glossary-main">
        <div className="glossary-toolbar" role="toolbar" aria-label="纠错记忆工具">
          <input
            type="search"
            className={CONTROL_TEXT_INPUT_COMPACT}
            aria-label="搜索纠错记忆"
            placeholder="搜索错词、正词"
            value={mem.searchQuery}
            disabled={p.disabled}
            onChange={(e) => mem.setSearchQuery(e.target.value)}
          />
          <GlossarySortSelect value={p.g.sortMode} onChange={p.g.setSortMode} disabled={p.disabled} />
          <button type="button" className={CONTROL_BTN_GHOST_COMPACT} aria-label="刷新纠错记忆列表" title="刷新纠错记忆列表" disabled={p.disabled} onClick={() => void mem.reload()}>
            <IconRefresh size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
          </button>
          <button type="button" className={CONTROL_BTN_PRIMARY_COMPACT} disabled={p.disabled} onClick={p.openNewMemory}>新建记忆</button>
        </div>
        <GlossaryLines status={mem.actions.status} error={mem.actions.error} />
        <p className="glossary-summary-line">
          {`${mem.rows.length} 条纠错记忆 · ${stableCount} 条已稳定`}
          {conflicts > 0 ? ` · ${conflicts} 组冲突待处理` : ""}
        </p>
        <p className="glossary-muted">仅选区右键「纳入更正记忆」可新增词对；错形不会进入转写热词。</p>
        <ConflictBanner p={p} />
        {mem.rows.length === 0 ? (
          <div className="glossary-empty">
            <p>暂无纠错记忆。在编辑器中手改并保存，或使用「新建记忆」手动添加。</p>
            <button type="button" className={CONTROL_BTN_PRIMARY} disabled={p.disabled} onClick={p.openNewMemory}>新建记忆</button>
          </div>
        ) : mem.shown.length === 0 ? (
          <p className="glossary-empty">没有匹配的纠错记忆。</p>
        ) : (
          <>
            <div className="glossary-list-head">
              <SelectAllCheckbox
                checked={mem.selection.allShownChecked}
                indeterminate={mem.selection.someShownChecked}
                disabled={p.disabled}
                onChange={mem.selection.toggleAllShown}
                trailing={`${mem.shown.length} 条 · ${mem.shown.filter(isStableRow).length} 条稳定`}
              />
              {mem.filterHidesRows ? (
                <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={p.disabled} onClick={mem.selectAllMatches}>{`全选筛选结果（${mem.shown.length}）`}</button>
              ) : null}
            </div>
            <BatchBar p={p} />
            <ul className="glossary-list" aria-label="纠错记忆列表">
              {mem.shown.map((row) => {
                const key = correctionMemoryRowKey(row);
                const label = correctionMemoryStableLabel(row);
                return (
                  <li key={key} className={mem.selection.checkedSet.has(key) ? "glossary-row glossary-row-marked" : "glossary-row"}>
                    <input type="checkbox" className="glossary-row-check" aria-label={`选择 ${row.wrong} → ${row.right}`} checked={mem.selection.checkedSet.has(key)} disabled={p.disabled} onChange={() => mem.selection.toggle(key)} />
                    <button type="button" className="glossary-row-main" disabled={p.disabled} onClick={() => p.openMemory(row)}>
                      <span className="glossary-row-term">{`${row.wrong} → ${row.right}`}</span>
                      {compact ? null : <span className="glossary-muted">{`命中 ${row.hitCount} 次`}</span>}
                    </button>
                    <span className={isStableRow(row) ? "glossary-pill glossary-pill-on" : "glossary-pill"} aria-label={`状态：${label}`}>{label}</span>
                  </li>
                );
              })}
            </ul>
          </>
        )}
      </div>
      {p.memoryInspectorOpen ? <MemoryInspector p={p} compact={compact} /> : null}
    </div>
  );
}
