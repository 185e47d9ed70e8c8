// The confirmations of deleting, moving and copying one file of the library.
import type { PendingFileDelete, PendingFilePlacement } from "../../controllers/useProjectFileMutationController";
import { CompactConfirmDialog } from "../panel/CompactConfirmDialog";

type DialogProps<P> = { pending: P; busy: boolean; onCancel: () => void; onConfirm: () => void };

export function DeleteProjectFileConfirmDialog({ pending, busy, onCancel, onConfirm }: DialogProps<PendingFileDelete>) {
  if (!pending?.fileName) return null;
  return (
    <CompactConfirmDialog id="delete-project-file-confirm" title="删除项目文件" open busy={busy} onCancel={onCancel} onConfirm={onConfirm} confirmLabel="确认删除" confirmVariant="danger">
      <p className="dialog-text">确定删除「{pending.fileName}」？本地音频副本与语段将一并移除，此操作不可撤销。</p>
    </CompactConfirmDialog>
  );
}

export function MoveProjectFileConfirmDialog({ pending, busy, onCancel, onConfirm }: DialogProps<PendingFilePlacement>) {
  if (!pending?.fileName || !pending.destProjectName) return null;
  return (
    <CompactConfirmDialog id="move-project-file-confirm" title="移动到其他项目" open busy={busy} onCancel={onCancel} onConfirm={onConfirm} confirmLabel="确认移动">
      <p className="dialog-text">
        将「{pending.fileName}」移动到「{pending.destProjectName}」？语段与音频会一并带走。
      </p>
    </CompactConfirmDialog>
  );
}

export function CopyProjectFileConfirmDialog({ pending, busy, onCancel, onConfirm }: DialogProps<PendingFilePlacement>) {
  if (!pending?.fileName || !pending.destProjectName) return null;
  return (
    <CompactConfirmDialog id="copy-project-file-confirm" title="复制到其他项目" open busy={busy} onCancel={onCancel} onConfirm={onConfirm} confirmLabel="确认复制">
      <p className="dialog-text">
        将「{pending.fileName}」复制到「{pending.destProjectName}」？将生成独立副本（语段与托管音频一并复制）。
      </p>
    </CompactConfirmDialog>
  );
}
