// The bulk-add dialog: pasted text split into terms, added in one call as hot words.
import type { GlossaryPageController } from "../../controllers/glossary/useGlossaryPageController";
import { CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY, CONTROL_TEXTAREA } from "../../services/theme/styleConstants";
import { CompactFloatingDialog } from "../panel/CompactFloatingDialog";

const PLACEHOLDER = "香板\n提持\n上座";

export function GlossaryBulkAddDialog({ p }: { p: GlossaryPageController }) {
  const { io, bulkAdd } = p;
  const termBusy = p.g.actions.busy;
  const canSubmit = io.pieces.length > 0 && !p.disabled;
  const close = () => {
    if (!p.disabled) bulkAdd.closeDialog();
  };
  return (
    <CompactFloatingDialog
      id="glossary-bulk-add-v1"
      title="批量添加"
      open={bulkAdd.open}
      onClose={close}
      canEscapeClose={() => !p.disabled}
      defaultWidth={440}
      fallbackHeight={420}
      footerAlign="between"
      footer={
        <>
          <button
            type="button"
            className={CONTROL_BTN_SECONDARY}
            disabled={p.disabled}
            onClick={() => {
              bulkAdd.closeDialog();
              void io.importFromTable();
            }}
          >
            从表格导入…
          </button>
          <span className="glossary-footer-end">
            <button type="button" className={CONTROL_BTN_SECONDARY} disabled={p.disabled} onClick={close}>取消</button>
            <button type="button" className={CONTROL_BTN_PRIMARY} disabled={!canSubmit} onClick={() => void io.submitBulkAdd()}>
              {termBusy ? "添加中…" : "批量添加"}
            </button>
          </span>
        </>
      }
    >
      <p className="glossary-hint">粘贴 Excel 选区（Tab 分列、换行分行）或逗号/顿号分隔；默认纳入热词。</p>
      <textarea
        className={CONTROL_TEXTAREA}
        aria-label="批量粘贴术语"
        rows={8}
        placeholder={PLACEHOLDER}
        value={io.pasteText}
        onChange={(e) => io.setPasteText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && (e.metaKey || e.ctrlKey)) {
            e.preventDefault();
            if (canSubmit) void io.submitBulkAdd();
          }
        }}
      />
      <p className="glossary-muted">{io.pieces.length > 0 ? `将添加 ${io.pieces.length} 条` : "Ctrl + Enter 快速提交"}</p>
      {p.g.actions.error ? <p className="glossary-error" role="alert">{p.g.actions.error}</p> : null}
    </CompactFloatingDialog>
  );
}
