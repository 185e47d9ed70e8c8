import type { AppUpdateLaunchState } from "../../controllers/useAppUpdateCheckOnLaunch";
import { CompactConfirmDialog } from "../panel/CompactConfirmDialog";

export function AppUpdateConfirmDialog({ state }: { state: AppUpdateLaunchState }) {
  return (
    <CompactConfirmDialog
      id="app-update-confirm-v1"
      title="发现新版本"
      open={state.dialogOpen}
      busy={state.dialogBusy}
      onCancel={state.onDialogCancel}
      onConfirm={state.onDialogConfirm}
      cancelLabel="稍后"
      confirmLabel="下载并安装"
      busyConfirmLabel="安装中…"
      defaultWidth={400}
      fallbackHeight={220}
      bounds={{ minWidth: 320, minHeight: 200, maxWidth: 480 }}
      remember={false}
      role="dialog"
    >
      <p className="dialog-text">
        新版本 <strong>{state.dialogVersion}</strong> 已发布。确认后将下载更新包、验签并安装，完成后应用会自动重启。
      </p>
      {state.dialogNotes ? <div className="dialog-callout">{state.dialogNotes}</div> : null}
    </CompactConfirmDialog>
  );
}
