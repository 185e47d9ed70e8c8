import type { FileSummary } from "../../ipc/projectTypes";
import { CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";
import { ImportModalCard } from "./ImportModalCard";

export type AttachImportTargetDialogProps = {
  open: boolean;
  candidates: readonly FileSummary[];
  transcriptStem: string | null;
  onCancel: () => void;
  onSelect: (fileId: string) => void;
};

export function attachImportTargetBody(stem: string | null): string {
  return stem
    ? `文件名「${stem}」匹配到多个音频文件，请选择要替换字幕的目标。`
    : "匹配到多个音频文件，请选择要替换字幕的目标。";
}

export function AttachImportTargetDialog({ open, candidates, transcriptStem, onCancel, onSelect }: AttachImportTargetDialogProps) {
  if (!open) return null;
  return (
    <ImportModalCard role="dialog" title="选择要附加字幕的文件" onDismiss={onCancel} body={<p className="dialog-text">{attachImportTargetBody(transcriptStem)}</p>}>
      <ul className="import-attach-candidates" aria-label="候选音频文件">
        {candidates.map((file) => (
          <li key={file.id}>
            <button type="button" className="import-attach-candidate" onClick={() => onSelect(file.id)}>
              {file.name}
            </button>
          </li>
        ))}
      </ul>
      <div className="gate-dialog-footer">
        <button type="button" className={CONTROL_BTN_SECONDARY} onClick={onCancel}>
          取消
        </button>
      </div>
    </ImportModalCard>
  );
}
