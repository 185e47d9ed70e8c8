// The "vocabulary" sub-workspace: candidate banner, toolbar with the overflow menu, hot-word
// summary header, the capped term list with batch bar, and the term inspector.
import { IconDots, IconRefresh } from "@tabler/icons-react";
import { useEffect, useRef, useState } from "react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import type { GlossaryTerm } from "../../ipc/glossaryApi";
import type { GlossaryPageController } from "../../controllers/glossary/useGlossaryPageController";
import {
  formatGlossaryBatchLabel,
  formatGlossaryCapLine,
  formatGlossaryHotwordsTranscribeSummary,
  GLOSSARY_DISPLAY_CAP,
  glossaryHotwordCheckboxHint,
  glossaryMechanismNote,
  isHotword,
  truncateAliases,
  type GlossaryHotwordFilter,
} from "../../services/glossary/glossaryTermList";
import {
  CONTROL_BTN_DANGER_COMPACT,
  CONTROL_BTN_GHOST_COMPACT,
  CONTROL_BTN_PRIMARY,
  CONTROL_BTN_PRIMARY_COMPACT,
  CONTROL_BTN_SECONDARY_COMPACT,
  CONTROL_SELECT_COMPACT,
  CONTROL_TEXT_INPUT,
  CONTROL_TEXT_INPUT_COMPACT,
  CONTROL_TEXTAREA,
} from "../../services/theme/styleConstants";
import { nextTranscribeHotwordTarget } from "../../services/transcribe/transcribeSource";
import { GlossaryBulkAddDialog } from "./GlossaryBulkAddDialog";
import { GlossaryMineSection } from "./GlossaryMineSection";
import { GlossaryEditorForm, GlossaryLines, GlossarySortSelect, SelectAllCheckbox } from "./GlossaryShared";

type Props = { p: GlossaryPageController; compact: boolean };

function MoreActionsMenu({ p }: { p: GlossaryPageController }) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onPointer = (e: PointerEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    document.addEventListener("pointerdown", onPointer, true);
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("pointerdown", onPointer, true);
      document.removeEventListener("keydown", onKey, true);
    };
  }, [open]);
  const choose = (action: () => unknown) => () => {
    setOpen(false);
    action();
  };
  return (
    <div className="glossary-menu-root" ref={root}>
      <button type="button" className={CONTROL_BTN_GHOST_COMPACT} aria-label="更多操作" title="更多操作" aria-haspopup="menu" aria-expanded={open} disabled={p.disabled} onClick={() => setOpen((o) => !o)}>
        <IconDots size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
      </button>
      {open ? (
        <div className="glossary-menu" role="menu">
          <button type="button" role="menuitem" onClick={choose(p.bulkAdd.openDialog)}>批量添加…</button>
          <button type="button" role="menuitem" onClick={choose(p.io.importFromTable)}>从表格导入…</button>
          <button type="button" role="menuitem" disabled={p.g.terms.length === 0} onClick={choose(p.io.exportCsv)}>导出 CSV</button>
        </div>
      ) : null}
    </div>
  );
}

function SummaryHeader({ p }: { p: GlossaryPageController }) {
  const { g } = p;
  const target = nextTranscribeHotwordTarget();
  const summary = g.previewLoaded ? formatGlossaryHotwordsTranscribeSummary(g.preview, target) : "正在加载热词摘要…";
  const on = g.terms.filter(isHotword).length;
  const preview = g.preview;
  return (
    <section className="glossary-summary" aria-label="热词摘要">
      <div className="glossary-summary-row">
        <p className="glossary-summary-line" title={summary}>{summary}</p>
        <span className="glossary-muted" title={`${on} 条已纳入热词，共 ${g.terms.length} 条词条`}>{`${on}/${g.terms.length} 热词`}</span>
      </div>
      {preview?.truncated ? (
        <p className="glossary-muted">{`超出上限；实际提交 ${preview.includedTermCount} 个（约 ${preview.submittedCharCount.toLocaleString()} 字），另有 ${preview.droppedTermCount} 个未纳入。`}</p>
      ) : null}
      <details className="glossary-summary-details">
        <summary>机制说明与热词预览</summary>
        <p>
          {`共 ${g.terms.length} 条词条，${on} 条已勾选「纳入下次转写（热词）」`}
          {preview ? `；共 ${preview.termCount} 个不重复热词。` : "。"}
          {glossaryMechanismNote(target)}
        </p>
        {preview && preview.preview !== "" ? <pre className="glossary-hotword-preview">{preview.preview}</pre> : null}
      </details>
    </section>
  );
}

function BatchBar({ p }: { p: GlossaryPageController }) {
  const { g } = p;
  if (g.selection.checked.length === 0) return null;
  const anyOff = g.checkedTerms.some((t) => !isHotword(t));
  const anyOn = g.checkedTerms.some(isHotword);
  return (
    <div className="glossary-batch-bar" role="toolbar" aria-label="批量操作">
      <span className="glossary-batch-label">{formatGlossaryBatchLabel(g.selection.checked, g.byId, g.selection.hiddenCheckedCount)}</span>
      <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={p.disabled || !anyOff} title={anyOff ? undefined : "所选词条均已纳入热词"} onClick={() => void g.batchSetHotword(true)}>纳入热词</button>
      <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={p.disabled || !anyOn} title={anyOn ? undefined : "所选词条均未纳入热词"} onClick={() => void g.batchSetHotword(false)}>移出热词</button>
      <button type="button" className={CONTROL_BTN_DANGER_COMPACT} disabled={p.disabled} onClick={() => void g.requestBatchDelete()}>{g.selection.deleteConfirm ? "确认删除" : "删除"}</button>
      <button type="button" className={CONTROL_BTN_GHOST_COMPACT} onClick={g.selection.clear}>取消选择</button>
    </div>
  );
}

function TermRow({ p, t, compact }: { p: GlossaryPageController; t: GlossaryTerm; compact: boolean }) {
  const { g } = p;
  const on = isHotword(t);
  const checked = g.selection.checkedSet.has(t.id);
  const editing = g.editingId === t.id && p.termInspectorOpen;
  return (
    <li className={`glossary-row${checked || editing ? " glossary-row-marked" : ""}${editing ? " glossary-row-editing" : ""}`}>
      <input type="checkbox" className="glossary-row-check" aria-label={`选择 ${t.term}`} checked={checked} disabled={p.disabled} onChange={() => g.selection.toggle(t.id)} />
      <button type="button" className="glossary-row-main" disabled={p.disabled} onClick={() => p.openTerm(t)}>
        <span className="glossary-row-term">{t.term}</span>
        {!compact && t.aliases ? <span className="glossary-muted glossary-row-aliases">{truncateAliases(t.aliases)}</span> : null}
        {t.domain ? <span className="glossary-tag">{t.domain}</span> : null}
      </button>
      <button
        type="button"
        className={on ? "glossary-pill glossary-pill-on" : "glossary-pill"}
        title={on ? "已纳入下次转写（热词），点击移出" : "未纳入下次转写（热词），点击纳入"}
        disabled={p.disabled}
        onClick={() => void g.toggleRowHotword(t)}
      >
        {on ? "热词" : "未纳入"}
      </button>
    </li>
  );
}

function TermInspector({ p, compact }: Props) {
  const { g } = p;
  const d = g.draft;
  const editing = g.editingId !== null;
  const set = (patch: Partial<typeof d>) => g.setDraft({ ...d, ...patch });
  return (
    <GlossaryEditorForm
      title={editing ? "编辑词条" : "新建词条"}
      compact={compact}
      disabled={p.disabled}
      submitLabel={editing ? "保存修改" : "添加词条"}
      canSubmit={d.term.trim() !== ""}
      deleteLabel={editing ? "删除词条" : null}
      onSubmit={() => void g.save()}
      onDelete={p.deleteTermFromEditor}
      onClose={p.closeTermInspector}
    >
      <label className="dialog-field">
        <span className="dialog-field-label">主术语</span>
        <input className={CONTROL_TEXT_INPUT} placeholder="必填" value={d.term} disabled={p.disabled} onChange={(e) => set({ term: e.target.value })} />
      </label>
      <label className="glossary-check-field">
        <input type="checkbox" checked={d.hotwordEnabled} disabled={p.disabled} onChange={(e) => set({ hotwordEnabled: e.target.checked })} />
        <span>纳入下次转写（热词）</span>
      </label>
      <p className="glossary-hint">{glossaryHotwordCheckboxHint(nextTranscribeHotwordTarget())}</p>
      <label className="dialog-field">
        <span className="dialog-field-label">别名</span>
        <input className={CONTROL_TEXT_INPUT} placeholder="异体字或英文；勿填常听错的错形" value={d.aliases} disabled={p.disabled} onChange={(e) => set({ aliases: e.target.value })} />
      </label>
      <label className="dialog-field">
        <span className="dialog-field-label">领域 / 标签</span>
        <input className={CONTROL_TEXT_INPUT} placeholder="如：佛学、医学" value={d.domain} disabled={p.disabled} onChange={(e) => set({ domain: e.target.value })} />
      </label>
      <label className="dialog-field">
        <span className="dialog-field-label">备注</span>
        <textarea className={CONTROL_TEXTAREA} rows={3} placeholder="用法说明、出处等" value={d.note} disabled={p.disabled} onChange={(e) => set({ note: e.target.value })} />
      </label>
    </GlossaryEditorForm>
  );
}

const FILTERS: readonly { value: GlossaryHotwordFilter; label: string }[] = [
  { value: "all", label: "全部" },
  { value: "enabled", label: "已纳入热词" },
  { value: "disabled", label: "未纳入热词" },
];

export function GlossaryVocabularyWorkspace({ p, compact }: Props) {
  const { g } = p;
  const error = g.actions.error || g.loadError;
  const visibleOn = g.visible.filter(isHotword).length;
  return (
    <div className={p.termInspectorOpen && !compact ? "glossary-split" : "glossary-single"}>
      <div className="glossary-main">
        <GlossaryMineSection mine={p.mine} disabled={p.disabled} />
        <div className="glossary-toolbar" role="toolbar" aria-label="词条工具">
          <input
            type="search"
            className={CONTROL_TEXT_INPUT_COMPACT}
            aria-label="搜索术语"
            placeholder="搜索术语、别名、领域、备注"
            value={g.searchQuery}
            disabled={p.disabled}
            onChange={(e) => g.setSearchQuery(e.target.value)}
          />
          <select className={CONTROL_SELECT_COMPACT} aria-label="热词筛选" value={g.hotwordFilter} disabled={p.disabled} onChange={(e) => g.setHotwordFilter(e.target.value as GlossaryHotwordFilter)}>
            {FILTERS.map((f) => (
              <option key={f.value} value={f.value}>{f.label}</option>
            ))}
          </select>
          <GlossarySortSelect value={g.sortMode} onChange={g.setSortMode} disabled={p.disabled} />
          <button type="button" className={CONTROL_BTN_GHOST_COMPACT} aria-label="刷新术语列表" title="刷新术语列表" disabled={p.disabled} onClick={() => void g.refresh()}>
            <IconRefresh size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
          </button>
          <button type="button" className={CONTROL_BTN_PRIMARY_COMPACT} disabled={p.disabled} onClick={p.openNewTerm}>添加词条</button>
          <MoreActionsMenu p={p} />
        </div>
        <GlossaryLines status={g.actions.status} error={error} />
        <SummaryHeader p={p} />
        {g.terms.length === 0 ? (
          <div className="glossary-empty">
            <p>转写词汇表为空。添加希望听成的专名/术语，并勾选「纳入下次转写（热词）」。</p>
            <button type="button" className={CONTROL_BTN_PRIMARY} disabled={p.disabled} onClick={p.openNewTerm}>添加词条</button>
          </div>
        ) : g.matched.length === 0 ? (
          <p className="glossary-empty">没有匹配的术语。</p>
        ) : (
          <>
            <div className="glossary-list-head">
              <SelectAllCheckbox
                checked={g.selection.allShownChecked}
                indeterminate={g.selection.someShownChecked}
                disabled={p.disabled}
                onChange={g.selection.toggleAllShown}
                trailing={`${g.visible.length} 条 · ${visibleOn} 条热词`}
              />
            </div>
            <BatchBar p={p} />
            {g.matched.length > GLOSSARY_DISPLAY_CAP ? (
              <div className="glossary-cap">
                <span>{formatGlossaryCapLine(g.matched.length)}</span>
                <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={p.disabled} onClick={g.selectAllMatches}>{`全选筛选结果（${g.matched.length}）`}</button>
              </div>
            ) : null}
            <ul className="glossary-list" aria-label="术语列表">
              {g.visible.map((t) => (
                <TermRow key={t.id} p={p} t={t} compact={compact} />
              ))}
            </ul>
            {!p.termInspectorOpen ? <p className="glossary-footer-hint">点击词条编辑；或点「添加词条」新建。</p> : null}
          </>
        )}
      </div>
      {p.termInspectorOpen ? <TermInspector p={p} compact={compact} /> : null}
      <GlossaryBulkAddDialog p={p} />
    </div>
  );
}
