import { CompactConfirmDialog } from "../panel/CompactConfirmDialog";

export type AppUpdateConfirmDialogProps = {
  open: boolean;
  busy: boolean;
  version: string;
  notes?: string;
  onCancel: () => void;
  onConfirm: () => void;
};

export function AppUpdateConfirmDialog(props: AppUpdateConfirmDialogProps) {
  return (
    <CompactConfirmDialog
      id="app-update-confirm-v1"
      title="发现新版本"
      open={props.open}
      busy={props.busy}
      onCancel={props.onCancel}
      onConfirm={props.onConfirm}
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
        新版本 <strong>{props.version}</strong> 已发布。确认后将下载更新包、验签并安装，完成后应用会自动重启。
      </p>
      {props.notes ? <div className="dialog-callout">{props.notes}</div> : null}
    </CompactConfirmDialog>
  );
}
