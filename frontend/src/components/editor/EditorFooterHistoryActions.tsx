// The status footer's undo, redo and edit-history buttons; the history panel opens upwards from them
// and offers a restore of each row that belongs to the open file.
import type { ReactNode } from "react";
import { IconArrowBackUp, IconArrowForwardUp, IconHistory } from "@tabler/icons-react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import type { EditorEditHistory } from "../../controllers/useEditorEditHistory";
import type { EditLogEntryDto } from "../../ipc/projectTypes";
import { formatHistorySubLines, formatHistoryTime, summarizeHistoryHeadline } from "../../services/editor/editHistoryFormat";
import { CONTROL_BTN_GHOST_COMPACT, CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";
import { CompactConfirmDialog } from "../panel/CompactConfirmDialog";

export type FooterHistoryController = { busy: boolean; undo: () => void; redo: () => void };

function HistoryRowCard({ row, history }: { row: EditLogEntryDto; history: EditorEditHistory }) {
  const lines = formatHistorySubLines(row.detail);
  return (
    <li className="edit-history-row">
      <div className="edit-history-row-time">{formatHistoryTime(row.at_ms)}</div>
      <div className="edit-history-row-headline">{summarizeHistoryHeadline(row.detail, row.kind)}</div>
      {lines.map((line, i) => (
        <div key={i} className="edit-history-row-line">
          {line}
        </div>
      ))}
      {history.canRestoreRow(row) ? (
        <button
          type="button"
          className={CONTROL_BTN_SECONDARY_COMPACT}
          disabled={history.historyDisabled || history.restoreBusy}
          onClick={() => history.requestRestore(row)}
        >
          恢复此版本
        </button>
      ) : null}
    </li>
  );
}

function HistoryPanelBody({ history }: { history: EditorEditHistory }) {
  if (history.historyBusy) return <p className="edit-history-note">正在加载...</p>;
  if (history.historyError) return <p className="edit-history-note edit-history-error" role="alert">{history.historyError}</p>;
  if (history.historyRows.length === 0) return <p className="edit-history-note">暂无记录</p>;
  return (
    <ul className="edit-history-list">
      {history.historyRows.map((row) => (
        <HistoryRowCard key={row.id} row={row} history={history} />
      ))}
    </ul>
  );
}

export function EditorFooterHistoryActions({ controller, history }: { controller: FooterHistoryController; history: EditorEditHistory }) {
  const iconButton = (label: string, icon: ReactNode, onClick: () => void, disabled: boolean, expanded?: boolean) => (
    <button type="button" className={CONTROL_BTN_GHOST_COMPACT} aria-label={label} title={label} aria-expanded={expanded} disabled={disabled} onClick={onClick}>
      {icon}
    </button>
  );
  return (
    <div className="editor-footer-history">
      {iconButton("撤销", <IconArrowBackUp size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />, controller.undo, controller.busy)}
      {iconButton("重做", <IconArrowForwardUp size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />, controller.redo, controller.busy)}
      {iconButton("编辑历史", <IconHistory size={ICON_SIZE.md} stroke={ICON_STROKE} aria-hidden="true" />, history.toggleHistory, history.historyDisabled, history.historyOpen)}
      {history.historyOpen ? (
        <section className="edit-history-panel" aria-label="编辑历史">
          <header className="edit-history-header">
            <span className="edit-history-title">编辑历史</span>
            <button type="button" className={CONTROL_BTN_GHOST_COMPACT} disabled={history.historyBusy} onClick={() => void history.loadEditHistory()}>
              刷新
            </button>
            <button type="button" className={CONTROL_BTN_GHOST_COMPACT} onClick={() => history.setHistoryOpen(false)}>
              关闭
            </button>
          </header>
          <HistoryPanelBody history={history} />
        </section>
      ) : null}
    </div>
  );
}

export type RestoreEditLogConfirmDialogProps = { open: boolean; busy: boolean; row: EditLogEntryDto | null; onCancel: () => void; onConfirm: () => void };

export function RestoreEditLogConfirmDialog({ open, busy, row, onCancel, onConfirm }: RestoreEditLogConfirmDialogProps) {
  if (!row) return null;
  return (
    <CompactConfirmDialog
      id="restore-edit-log-confirm-v3"
      title="恢复此版本"
      open={open}
      busy={busy}
      onCancel={onCancel}
      onConfirm={onConfirm}
      confirmLabel="确认恢复"
      busyConfirmLabel="恢复中…"
      defaultWidth={320}
      fallbackHeight={248}
      bounds={{ minWidth: 280, minHeight: 208, maxWidth: 420 }}
      remember
    >
      <p className="dialog-text">将把当前文件的语段正文恢复到所选保存点。未保存的草稿修改将丢失。</p>
      <p className="dialog-callout">{`${formatHistoryTime(row.at_ms)} — ${summarizeHistoryHeadline(row.detail, row.kind)}`}</p>
    </CompactConfirmDialog>
  );
}
