import { useId } from "react";
import type { CloseGateIntent } from "../../controllers/closeGateDecision";
import { UNSAVED_CLOSE_DISCARD_PROMPT, UNSAVED_NAV_DISCARD_PROMPT } from "../../controllers/useSegmentDirtyState";
import { CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";
import { DialogOverlay } from "../panel/DialogOverlay";

const LABELS: Record<CloseGateIntent, { prompt: string; stay: string; discard: string; save: string }> = {
  "app-quit": { prompt: UNSAVED_CLOSE_DISCARD_PROMPT, stay: "留在应用中", discard: "放弃并退出", save: "保存并退出" },
  navigate: { prompt: UNSAVED_NAV_DISCARD_PROMPT, stay: "留在编辑器", discard: "放弃并离开", save: "保存并离开" },
};

export type UnsavedCloseDialogProps = {
  open: boolean;
  intent: CloseGateIntent;
  busy: boolean;
  onStay: () => void;
  onDiscard: () => void;
  onSave: () => void;
};

export function UnsavedCloseDialog({ open, intent, busy, onStay, onDiscard, onSave }: UnsavedCloseDialogProps) {
  const titleId = useId();
  const labels = LABELS[intent];
  return (
    <DialogOverlay open={open} layer="gate" onBackdropPress={() => !busy && onStay()} onEscape={onStay} canEscape={() => !busy}>
      <div className="gate-dialog" role="alertdialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId} className="type-dialog-title">
          未保存的语段修改
        </h2>
        {labels.prompt.split("\n").map((line) => (
          <p key={line} className="dialog-text">
            {line}
          </p>
        ))}
        <div className="gate-dialog-footer">
          <button type="button" className={CONTROL_BTN_SECONDARY} onClick={onStay}>
            {labels.stay}
          </button>
          <span className="gate-dialog-footer-right">
            <button type="button" className={CONTROL_BTN_SECONDARY} onClick={onDiscard}>
              {labels.discard}
            </button>
            <button type="button" className={CONTROL_BTN_PRIMARY} disabled={busy} onClick={onSave}>
              {labels.save}
            </button>
          </span>
        </div>
      </div>
    </DialogOverlay>
  );
}
