import { IconAlertTriangle, IconCircleCheck, IconCircleX, IconInfoCircle } from "@tabler/icons-react";
import { createPortal } from "react-dom";
import { useModuleStore } from "../../services/shared/createModuleStore";
import { dismissToast, runToastAction, toastStore, type ToastVariant } from "../../services/ui/toast";
import { CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";
import { useTranscribeProgressSlot } from "../../services/transcribe/transcribeProgressSlot";

const ICONS: Record<ToastVariant, typeof IconInfoCircle> = {
  info: IconInfoCircle,
  success: IconCircleCheck,
  warning: IconAlertTriangle,
  error: IconCircleX,
};

// The frame mounts this once; it shows the current toast at the bottom of the window, or a docked
// one (a transcription's report) in the editor above the segment list, covering no row.
export function ToastHost() {
  const toasts = useModuleStore(toastStore);
  const slot = useTranscribeProgressSlot();
  const current = toasts[0];
  const Icon = current ? ICONS[current.variant] : null;
  const docked = current?.docked === true && slot !== null;
  return createPortal(
    <div className={docked ? "toast-layer toast-layer-docked" : "toast-layer"} role="region" aria-label="通知">
      {current ? (
        <div
          key={current.id}
          className={`toast toast-${current.variant}${current.exiting ? " toast-exiting" : ""}`}
          role={current.variant === "error" ? "alert" : "status"}
          aria-live={current.variant === "error" ? "assertive" : "polite"}
          title="关闭"
          onClick={() => dismissToast(current.id)}
        >
          {Icon ? <Icon className="toast-icon" size={18} stroke={2} aria-hidden="true" /> : null}
          <span className="toast-message">{current.message}</span>
          {current.actionLabel ? (
            <button
              type="button"
              className={`${CONTROL_BTN_SECONDARY_COMPACT} toast-action`}
              onClick={(event) => {
                event.stopPropagation();
                runToastAction(current.id);
              }}
            >
              {current.actionLabel}
            </button>
          ) : null}
        </div>
      ) : null}
    </div>,
    docked ? slot : document.body,
  );
}
