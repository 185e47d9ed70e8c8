// Small pieces shared by the glossary page's workspaces: the select-all checkbox, the inspector
// (right column or bottom sheet), the sort selector and the status and error lines.
import { IconTrash, IconX } from "@tabler/icons-react";
import { useEffect, useRef, type ReactNode } from "react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import type { GlossaryListSortMode } from "../../services/glossary/glossaryTermList";
import { CONTROL_BTN_GHOST_COMPACT, CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY, CONTROL_SELECT_COMPACT } from "../../services/theme/styleConstants";
import { useDialogEscapeClose } from "../../hooks/dialogEscapeStack";

export function SelectAllCheckbox(props: { checked: boolean; indeterminate: boolean; disabled?: boolean; onChange: () => void; trailing: string }) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = props.indeterminate;
  }, [props.indeterminate]);
  return (
    <label className="glossary-select-all">
      <input ref={ref} type="checkbox" aria-label="全选" checked={props.checked} disabled={props.disabled} onChange={props.onChange} />
      <span>全选</span>
      <span className="glossary-muted">{props.trailing}</span>
    </label>
  );
}

export function GlossarySortSelect({ value, onChange, disabled }: { value: GlossaryListSortMode; onChange: (m: GlossaryListSortMode) => void; disabled: boolean }) {
  return (
    <select
      className={CONTROL_SELECT_COMPACT}
      aria-label="排序"
      value={value}
      disabled={disabled}
      onChange={(e) => onChange(e.target.value as GlossaryListSortMode)}
    >
      <option value="updated">最近更新</option>
      <option value="pinyin-asc">拼音 A→Z</option>
      <option value="pinyin-desc">拼音 Z→A</option>
    </select>
  );
}

export function GlossaryLines({ status, error }: { status: string; error: string }) {
  return (
    <>
      {status ? <p className="glossary-status" role="status">{status}</p> : null}
      {error ? <p className="glossary-error" role="alert">{error}</p> : null}
    </>
  );
}

// Wide: a fixed column beside the list. Compact: a modal bottom sheet over the page.
export function GlossaryInspector(props: { title: string; compact: boolean; onClose: () => void; children: ReactNode }) {
  useDialogEscapeClose(props.compact, props.onClose);
  const close = (
    <button type="button" className={CONTROL_BTN_GHOST_COMPACT} aria-label="关闭检视器" title="关闭检视器" onClick={props.onClose}>
      <IconX size={ICON_SIZE.sm} stroke={ICON_STROKE} aria-hidden="true" />
    </button>
  );
  const panel = (
    <aside className={props.compact ? "glossary-inspector glossary-inspector-sheet" : "glossary-inspector"} aria-label={props.title} role={props.compact ? "dialog" : undefined} aria-modal={props.compact || undefined}>
      <header className="glossary-inspector-head">
        <h3>{props.title}</h3>
        {close}
      </header>
      <div className="glossary-inspector-body">{props.children}</div>
    </aside>
  );
  if (!props.compact) return panel;
  return (
    <div className="glossary-sheet-layer">
      <button type="button" className="glossary-sheet-backdrop" aria-label="关闭检视器" onClick={props.onClose} />
      {panel}
    </div>
  );
}

type EditorFormProps = {
  title: string;
  compact: boolean;
  disabled: boolean;
  submitLabel: string;
  canSubmit: boolean;
  // Given in edit mode: the delete icon's label and action.
  deleteLabel: string | null;
  onSubmit: () => void;
  onDelete: () => void;
  onClose: () => void;
  children: ReactNode;
};

// The inspector's editor: fields, then save, cancel and (in edit mode) delete.
export function GlossaryEditorForm(props: EditorFormProps) {
  return (
    <GlossaryInspector title={props.title} compact={props.compact} onClose={props.onClose}>
      <form
        className="glossary-form"
        onSubmit={(e) => {
          e.preventDefault();
          props.onSubmit();
        }}
      >
        {props.children}
        <div className="glossary-form-actions">
          <button type="submit" className={CONTROL_BTN_PRIMARY} disabled={props.disabled || !props.canSubmit}>{props.submitLabel}</button>
          <button type="button" className={CONTROL_BTN_SECONDARY} onClick={props.onClose}>取消</button>
          {props.deleteLabel ? (
            <button type="button" className={CONTROL_BTN_GHOST_COMPACT} aria-label={props.deleteLabel} title={props.deleteLabel} disabled={props.disabled} onClick={props.onDelete}>
              <IconTrash size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />
            </button>
          ) : null}
        </div>
      </form>
    </GlossaryInspector>
  );
}
