// The note of one segment: a modal dialog over the workspace that edits a local draft and hands it
// to the annotation controller only on save.
import { useEffect, useId, useRef, useState } from "react";
import type { SegmentDto } from "../../ipc/projectTypes";
import type { SegmentAnnotationDialogState } from "../../controllers/useSegmentAnnotationController";
import { CONTROL_BTN_DANGER, CONTROL_BTN_PRIMARY, CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";
import { DialogOverlay } from "../panel/DialogOverlay";

const PREVIEW_MAX = 120;

// Whole minutes, a colon and two-digit seconds (rounded down; minutes neither padded nor wrapped).
export function formatAnnotationClock(sec: number): string {
  const total = Number.isFinite(sec) && sec > 0 ? Math.floor(sec) : 0;
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, "0")}`;
}

export const annotationDialogSubtitle = (idx: number, startSec: number, endSec: number) =>
  `语段 ${idx + 1} · ${formatAnnotationClock(startSec)} – ${formatAnnotationClock(endSec)}`;

export function annotationTextPreview(text: string): string {
  const flat = text.replace(/\s+/g, " ").trim();
  if (flat === "") return "（空）";
  const chars = [...flat];
  return chars.length > PREVIEW_MAX ? `${chars.slice(0, PREVIEW_MAX - 1).join("")}…` : flat;
}

export type SegmentAnnotationDialogProps = {
  state: SegmentAnnotationDialogState;
  segment: SegmentDto | null;
  segmentIdx: number;
  busy: boolean;
  onClose: () => void;
  onSave: (draft: string) => void;
  onClear: () => void;
};

export function SegmentAnnotationDialog({ state, segment, segmentIdx, busy, onClose, onSave, onClear }: SegmentAnnotationDialogProps) {
  const titleId = useId();
  const fieldId = useId();
  const areaRef = useRef<HTMLTextAreaElement | null>(null);
  const editing = state.phase === "edit" ? state : null;
  const [draft, setDraft] = useState(editing?.draft ?? "");
  const seedDraft = editing?.draft;
  const seedIdx = editing?.segmentIdx;
  const seedHad = editing?.hadAnnotation;
  useEffect(() => {
    if (seedDraft !== undefined) setDraft(seedDraft);
  }, [seedDraft, seedIdx, seedHad]);
  const open = editing !== null && segment !== null;
  useEffect(() => {
    if (open) areaRef.current?.focus();
  }, [open, seedIdx]);

  if (!editing || !segment) return null;
  const close = () => {
    if (!busy) onClose();
  };
  return (
    <DialogOverlay open layer="modal" onBackdropPress={close} onEscape={close} canEscape={() => !busy}>
      <div className="gate-dialog annotation-dialog" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId} className="type-dialog-title">
          {editing.hadAnnotation ? "编辑备注" : "添加备注"}
        </h2>
        <p className="annotation-dialog-meta">{annotationDialogSubtitle(segmentIdx, segment.start_sec, segment.end_sec)}</p>
        <blockquote className="annotation-dialog-quote">{annotationTextPreview(segment.text)}</blockquote>
        <label htmlFor={fieldId} className="annotation-dialog-label">
          备注内容
        </label>
        <textarea
          id={fieldId}
          ref={areaRef}
          className="annotation-dialog-text"
          placeholder="背景说明、待核对项、引用来源等…"
          value={draft}
          disabled={busy}
          onChange={(event) => setDraft(event.target.value)}
        />
        <div className="gate-dialog-footer">
          {editing.hadAnnotation ? (
            <button type="button" className={CONTROL_BTN_DANGER} disabled={busy} onClick={onClear}>
              清除备注
            </button>
          ) : (
            <span />
          )}
          <span className="gate-dialog-footer-right">
            <button type="button" className={CONTROL_BTN_SECONDARY} disabled={busy} onClick={onClose}>
              取消
            </button>
            <button type="button" className={CONTROL_BTN_PRIMARY} disabled={busy} onClick={() => onSave(draft)}>
              保存
            </button>
          </span>
        </div>
      </div>
    </DialogOverlay>
  );
}
