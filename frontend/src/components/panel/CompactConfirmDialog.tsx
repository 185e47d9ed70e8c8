import type { ReactNode } from "react";
import { CONTROL_BTN_DANGER, CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";
import { CompactFloatingDialog, type CompactDialogCaps } from "./CompactFloatingDialog";

const CONFIRM_LAYOUT_REV = 2;

export type CompactConfirmDialogProps = {
  id?: string;
  title: string;
  open: boolean;
  busy?: boolean;
  onCancel: () => void;
  onConfirm: () => void;
  confirmLabel: string;
  busyConfirmLabel?: string;
  cancelLabel?: string;
  confirmVariant?: "primary" | "danger";
  fallbackHeight?: number;
  defaultWidth?: number;
  bounds?: CompactDialogCaps;
  remember?: boolean;
  role?: "dialog" | "alertdialog";
  panelLayer?: number;
  scrimClassName?: string;
  children?: ReactNode;
};

// While busy both buttons are disabled and Escape, the scrim and cancel do nothing.
export function CompactConfirmDialog(props: CompactConfirmDialogProps) {
  const busy = props.busy ?? false;
  const cancelLabel = props.cancelLabel ?? "取消";
  const cancel = () => {
    if (!busy) props.onCancel();
  };
  return (
    <CompactFloatingDialog
      id={props.id ?? "compact-confirm"}
      title={props.title}
      open={props.open}
      onClose={cancel}
      canEscapeClose={() => !busy}
      fallbackHeight={props.fallbackHeight ?? 200}
      defaultWidth={props.defaultWidth}
      bounds={props.bounds}
      remember={props.remember}
      fit="staticFit"
      layoutRev={CONFIRM_LAYOUT_REV}
      role={props.role ?? "alertdialog"}
      panelLayer={props.panelLayer}
      scrimClassName={props.scrimClassName}
      footer={
        <>
          <button type="button" className={CONTROL_BTN_SECONDARY} title={`${cancelLabel} (Esc)`} disabled={busy} onClick={cancel}>
            {cancelLabel}
          </button>
          <button
            type="button"
            className={props.confirmVariant === "danger" ? CONTROL_BTN_DANGER : CONTROL_BTN_PRIMARY}
            disabled={busy}
            onClick={props.onConfirm}
          >
            {busy ? (props.busyConfirmLabel ?? props.confirmLabel) : props.confirmLabel}
          </button>
        </>
      }
    >
      {props.children}
    </CompactFloatingDialog>
  );
}
