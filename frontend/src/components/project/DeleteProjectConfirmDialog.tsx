import type { PendingProjectDelete } from "../../controllers/useProjectMutationController";
import { CompactConfirmDialog } from "../panel/CompactConfirmDialog";

export function DeleteProjectConfirmDialog(props: { pending: PendingProjectDelete; busy: boolean; onCancel: () => void; onConfirm: () => void }) {
  return (
    <CompactConfirmDialog
      id="delete-project-confirm"
      title="删除项目"
      open={props.pending !== null}
      busy={props.busy}
      onCancel={props.onCancel}
      onConfirm={props.onConfirm}
      confirmLabel="确认删除"
      confirmVariant="danger"
    >
      <p className="dialog-text">确定删除「{props.pending?.projectName ?? ""}」？项目内全部文件、语段与本地音频副本将一并移除，此操作不可撤销。</p>
    </CompactConfirmDialog>
  );
}
