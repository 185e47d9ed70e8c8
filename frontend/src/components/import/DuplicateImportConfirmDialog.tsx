import { IconLoader2 } from "@tabler/icons-react";
import type { ImportDuplicateCheck } from "../../ipc/fileApi";
import { CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";
import { buildDuplicateImportConfirmBody, canOpenExistingDuplicate } from "../../services/project/projectImportDuplicate";
import { ImportModalCard } from "./ImportModalCard";

export type DuplicateImportConfirmDialogProps = {
  open: boolean;
  checking: boolean;
  check: ImportDuplicateCheck | null;
  onCancel: () => void;
  onOpenExisting: () => void;
  onConfirmCopy: () => void;
};

export function DuplicateImportConfirmDialog({ open, checking, check, onCancel, onOpenExisting, onConfirmCopy }: DuplicateImportConfirmDialogProps) {
  if (checking && !(open && check)) {
    return (
      <ImportModalCard
        role="alertdialog"
        title="正在检测重复导入"
        busy
        body={
          <p className="dialog-text import-dialog-checking">
            <IconLoader2 className="spinner" size={18} stroke={2} aria-hidden="true" />
            正在比对文件路径与内容，请稍候…
          </p>
        }
      />
    );
  }
  if (!open || !check) return null;
  return (
    <ImportModalCard role="alertdialog" title="检测到重复导入" onDismiss={onCancel} body={<p className="dialog-text">{buildDuplicateImportConfirmBody(check)}</p>}>
      <div className="gate-dialog-footer">
        <button type="button" className={CONTROL_BTN_SECONDARY} onClick={onCancel}>
          取消
        </button>
        <span className="gate-dialog-footer-right">
          {canOpenExistingDuplicate(check) ? (
            <button type="button" className={CONTROL_BTN_SECONDARY} onClick={onOpenExisting}>
              打开已有
            </button>
          ) : null}
          <button type="button" className={CONTROL_BTN_PRIMARY} onClick={onConfirmCopy}>
            仍要导入
          </button>
        </span>
      </div>
    </ImportModalCard>
  );
}
