import { useId } from "react";
import type { UnsavedDraftRecovery } from "../../controllers/useUnsavedDraftRecovery";
import { CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";
import { DialogOverlay } from "../panel/DialogOverlay";

// Tells what happened to the last page and offers its unsaved edits back.
export function UnsavedDraftRecoveryDialog({ recovery }: { recovery: UnsavedDraftRecovery }) {
  const titleId = useId();
  const { offer } = recovery;
  if (!offer) return null;
  const name = `「${offer.fileName}」`;
  const lines = offer.afterUnexpectedEnd ? ["页面意外退出，Kerno 已重新载入页面。", `已重新打开${name}。`] : [];
  if (offer.draft) {
    lines.push(
      offer.afterUnexpectedEnd
        ? `退出前有 ${offer.changedCount} 个语段的修改尚未保存，可以恢复。`
        : `上次离开页面时，${name}有 ${offer.changedCount} 个语段的修改尚未保存，可以恢复。`,
    );
  }
  const canDismiss = !offer.draft;
  return (
    <DialogOverlay open layer="gate" onBackdropPress={() => canDismiss && recovery.dismiss()} onEscape={recovery.dismiss} canEscape={() => canDismiss}>
      <div className="gate-dialog" role="alertdialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId} className="type-dialog-title">
          {offer.afterUnexpectedEnd ? "页面已重新载入" : "找到未保存的修改"}
        </h2>
        {lines.map((line) => (
          <p key={line} className="dialog-text">
            {line}
          </p>
        ))}
        <div className="gate-dialog-footer">
          <span />
          <span className="gate-dialog-footer-right">
            {offer.draft ? (
              <>
                <button type="button" className={CONTROL_BTN_SECONDARY} onClick={recovery.discard}>
                  放弃这些修改
                </button>
                <button type="button" className={CONTROL_BTN_PRIMARY} onClick={recovery.restore} autoFocus>
                  恢复修改
                </button>
              </>
            ) : (
              <button type="button" className={CONTROL_BTN_PRIMARY} onClick={recovery.dismiss} autoFocus>
                知道了
              </button>
            )}
          </span>
        </div>
      </div>
    </DialogOverlay>
  );
}
