// Holds the user back from leaving a file or quitting while a transcription or a batch runs.
import { useId } from "react";
import { CONTROL_BTN_DANGER, CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";
import { DialogOverlay } from "../panel/DialogOverlay";

const TEXTS = {
  single: { title: "转写进行中", body: "当前文件正在转写。离开将中断任务，已完成的语段可能尚未全部写回。", stay: "继续转写" },
  batch: { title: "批量转写进行中", body: "批量转写尚未结束。停止将中断当前文件并跳过队列中剩余文件。", stay: "继续批量转写" },
} as const;

export type TranscribeNavBlockDialogProps = {
  open: boolean;
  mode: "single" | "batch";
  stopping: boolean;
  stoppingLabel: string;
  onStay: () => void;
  onStop: () => void;
};

export function TranscribeNavBlockDialog({ open, mode, stopping, stoppingLabel, onStay, onStop }: TranscribeNavBlockDialogProps) {
  const titleId = useId();
  const t = TEXTS[mode];
  return (
    <DialogOverlay open={open} layer="gate" onBackdropPress={() => !stopping && onStay()} onEscape={onStay} canEscape={() => !stopping}>
      <div className="gate-dialog" role="alertdialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId} className="type-dialog-title">
          {t.title}
        </h2>
        <p className="dialog-text">{t.body}</p>
        <div className="gate-dialog-footer">
          <button type="button" className={CONTROL_BTN_SECONDARY} disabled={stopping} onClick={onStay}>
            {t.stay}
          </button>
          <button type="button" className={CONTROL_BTN_DANGER} disabled={stopping} onClick={onStop}>
            {stopping ? (mode === "batch" ? "正在停止…" : stoppingLabel) : "停止并离开"}
          </button>
        </div>
      </div>
    </DialogOverlay>
  );
}
