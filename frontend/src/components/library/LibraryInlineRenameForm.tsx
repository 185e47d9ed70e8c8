import type { FormEvent } from "react";
import { CONTROL_BTN_GHOST_COMPACT, CONTROL_BTN_PRIMARY_COMPACT, CONTROL_TEXT_INPUT_COMPACT } from "../../services/theme/styleConstants";

export type LibraryInlineRenameFormProps = {
  label: string;
  draft: string;
  onDraft: (text: string) => void;
  onSave: () => void;
  onCancel: () => void;
};

// A project or file name edited in place; Escape cancels. Saving while the workspace is busy
// waits for it (the controller's action does).
export function LibraryInlineRenameForm({ label, draft, onDraft, onSave, onCancel }: LibraryInlineRenameFormProps) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (draft.trim() !== "") onSave();
  };
  return (
    <form className="ledger-rename-form" onSubmit={submit}>
      <input
        className={CONTROL_TEXT_INPUT_COMPACT}
        aria-label={label}
        value={draft}
        autoFocus
        onChange={(e) => onDraft(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            onCancel();
          }
        }}
      />
      <button type="submit" className={CONTROL_BTN_PRIMARY_COMPACT} disabled={draft.trim() === ""}>
        保存
      </button>
      <button type="button" className={CONTROL_BTN_GHOST_COMPACT} onClick={onCancel}>
        取消
      </button>
    </form>
  );
}
