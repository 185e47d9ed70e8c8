// "内容包文件名冲突": one overwrite-or-rename choice per conflicting file name of a bundle import.
import type { BundleFileNameConflict, ExchangeBundleImportPreview } from "../../ipc/projectCrudApi";
import type { BundleConflictEdit } from "../../controllers/useBundleImportConflictController";
import {
  bundleConflictsResolved,
  effectiveBundleConflictDraft,
  type BundleConflictAction,
  type BundleConflictDrafts,
} from "../../services/exchange/bundleImportConflicts";
import {
  CONTROL_BTN_PRIMARY_COMPACT,
  CONTROL_BTN_SECONDARY_COMPACT,
  CONTROL_SELECT_COMPACT,
  CONTROL_TEXT_INPUT_COMPACT,
} from "../../services/theme/styleConstants";
import { CompactFloatingDialog } from "../panel/CompactFloatingDialog";

export type BundleImportNameConflictDialogProps = {
  preview: ExchangeBundleImportPreview | null;
  drafts: BundleConflictDrafts;
  busy: boolean;
  onEdit: (conflict: BundleFileNameConflict, edit: BundleConflictEdit) => void;
  onOverwriteAll: () => void;
  onRenameAll: () => void;
  onCancel: () => void;
  onConfirm: () => void;
};

function occupantLine(c: BundleFileNameConflict): string {
  return c.existingProjectName && c.existingFileId ? `占用：${c.existingProjectName} · ${c.incomingName}` : "包内多项同名，须重命名以区分";
}

export function BundleImportNameConflictDialog(p: BundleImportNameConflictDialogProps) {
  if (!p.preview) return null;
  const { conflicts } = p.preview;
  const cancel = () => {
    if (!p.busy) p.onCancel();
  };
  return (
    <CompactFloatingDialog
      id="bundle-import-name-conflict"
      title="内容包文件名冲突"
      open
      onClose={cancel}
      canEscapeClose={() => !p.busy}
      defaultWidth={520}
      fallbackHeight={380}
      bounds={{ minWidth: 400, minHeight: 280, maxWidth: 560, maxHeight: 640 }}
      fit="fill"
      footer={
        <>
          <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={p.busy} onClick={p.onCancel}>
            取消导入
          </button>
          <button type="button" className={CONTROL_BTN_PRIMARY_COMPACT} disabled={p.busy || !bundleConflictsResolved(conflicts, p.drafts)} onClick={p.onConfirm}>
            确认导入
          </button>
        </>
      }
    >
      <p className="dialog-text">{`${conflicts.length} 个文件名与库内或包内冲突。请为每项选择覆盖现有或重命名导入项。`}</p>
      <div className="bundle-conflict-bulk">
        <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={p.busy || !conflicts.some((c) => c.existingFileId)} onClick={p.onOverwriteAll}>
          全部覆盖
        </button>
        <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={p.busy} onClick={p.onRenameAll}>
          全部按建议重命名
        </button>
      </div>
      <ul className="bundle-conflict-list compact-dialog-list" aria-label="冲突文件">
        {conflicts.map((c) => {
          const draft = effectiveBundleConflictDraft(c, p.drafts);
          return (
            <li key={c.id} className="bundle-conflict-row">
              <div className="bundle-conflict-name">
                {`「${c.incomingName}」`}
                {c.sourceProjectLabel ? <span className="bundle-conflict-source">{` · 来自 ${c.sourceProjectLabel}`}</span> : null}
              </div>
              <div className="bundle-conflict-occupant">{occupantLine(c)}</div>
              <div className="bundle-conflict-controls">
                <label className="bundle-conflict-field">
                  <span>处理方式</span>
                  <select
                    className={CONTROL_SELECT_COMPACT}
                    aria-label={`冲突处理方式：${c.incomingName}`}
                    value={draft.action}
                    disabled={p.busy}
                    onChange={(event) => p.onEdit(c, { action: event.target.value as BundleConflictAction })}
                  >
                    {c.existingFileId ? <option value="overwrite">覆盖现有</option> : null}
                    <option value="rename">重命名导入项</option>
                  </select>
                </label>
                {draft.action === "rename" ? (
                  <label className="bundle-conflict-field">
                    <span>新名称</span>
                    <input
                      className={CONTROL_TEXT_INPUT_COMPACT}
                      aria-label={`重命名：${c.incomingName}`}
                      value={draft.renameTo}
                      disabled={p.busy}
                      onChange={(event) => p.onEdit(c, { renameTo: event.target.value })}
                    />
                  </label>
                ) : null}
              </div>
            </li>
          );
        })}
      </ul>
    </CompactFloatingDialog>
  );
}
