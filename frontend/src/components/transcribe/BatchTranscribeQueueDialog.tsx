// The batch transcription's floating dialog: one row per file with its state, a status line and
// the stop button while the queue runs.
import { IconAlertTriangle, IconCircle, IconCircleCheck, IconCircleMinus, IconLoader2 } from "@tabler/icons-react";
import { ICON_SIZE, ICON_STROKE } from "../../config/productIcons";
import { summarizeBatchQueue, type BatchQueueItem, type BatchQueueStatus } from "../../services/transcribe/batchQueue";
import { transcribeWindowCount, type TranscribeProgress } from "../../services/transcribe/transcribePreview";
import { CONTROL_BTN_DANGER_COMPACT, CONTROL_BTN_SECONDARY_COMPACT } from "../../services/theme/styleConstants";
import { CompactFloatingDialog } from "../panel/CompactFloatingDialog";
import type { Point, Size } from "../../services/panel/panelGeometry";
import type { Viewport } from "../../utils/viewport";

const STATUS_LABELS: Record<BatchQueueStatus, string> = { running: "转写中", done: "完成", failed: "失败", skipped: "跳过", pending: "等待" };

function StatusIcon({ status }: { status: BatchQueueStatus }) {
  const props = { size: ICON_SIZE.sm, stroke: ICON_STROKE, "aria-hidden": true } as const;
  switch (status) {
    case "running":
      return <IconLoader2 {...props} className="batch-queue-icon batch-queue-icon-running" />;
    case "done":
      return <IconCircleCheck {...props} className="batch-queue-icon batch-queue-icon-done" />;
    case "failed":
      return <IconAlertTriangle {...props} className="batch-queue-icon batch-queue-icon-failed" />;
    case "skipped":
      return <IconCircleMinus {...props} className="batch-queue-icon" />;
    default:
      return <IconCircle {...props} className="batch-queue-icon batch-queue-icon-pending" />;
  }
}

export function batchQueueStatusLine(running: boolean, progress: TranscribeProgress | null, items: readonly BatchQueueItem[]): string {
  if (running) {
    return progress ? `转写中 · 窗 ${transcribeWindowCount(progress)} · ${progress.segmentsTotal} 语段` : "准备转写…";
  }
  const s = summarizeBatchQueue(items);
  return `完成 ${s.done} · 跳过 ${s.skipped} · 失败 ${s.failed}`;
}

const EDITOR_TOOLBAR_PX = 48;
const CORNER_GAP_PX = 16;
// Low enough to stay above the progress card, which sits under the waveform; the list scrolls.
const MAX_HEIGHT_PX = 320;

// The top right corner under the editor toolbar, over the waveform: the progress card sits above
// the segment list, so the dialog leaves it (its remaining time, hot-word lines and stop button)
// in view.
export function batchQueueDialogPosition(size: Size, viewport: Viewport): Point {
  return {
    x: viewport.offsetX + Math.max(CORNER_GAP_PX, viewport.width - size.width - CORNER_GAP_PX),
    y: viewport.offsetY + EDITOR_TOOLBAR_PX + CORNER_GAP_PX / 2,
  };
}

export type BatchTranscribeQueueDialogProps = {
  open: boolean;
  running: boolean;
  items: readonly BatchQueueItem[];
  progress: TranscribeProgress | null;
  onStop: () => void;
  onClose: () => void;
};

export function BatchTranscribeQueueDialog({ open, running, items, progress, onStop, onClose }: BatchTranscribeQueueDialogProps) {
  const anyFailed = items.some((i) => i.status === "failed");
  return (
    <CompactFloatingDialog
      id="batch-transcribe-queue-v1"
      title="批量转写"
      open={open}
      onClose={onClose}
      canEscapeClose={() => !running}
      fallbackHeight={360}
      defaultWidth={400}
      bounds={{ minWidth: 320, minHeight: 280, maxWidth: 480, maxHeight: MAX_HEIGHT_PX }}
      preferredPosition={batchQueueDialogPosition}
      footer={
        <>
          {running ? (
            <button type="button" className={CONTROL_BTN_DANGER_COMPACT} onClick={onStop}>
              停止批量转写
            </button>
          ) : null}
          <button type="button" className={CONTROL_BTN_SECONDARY_COMPACT} disabled={running} onClick={onClose}>
            {running ? "转写进行中…" : "关闭"}
          </button>
        </>
      }
    >
      <div className="batch-queue-body">
        <p className="batch-queue-header">按列表顺序串行转写；已有语段的文件将自动跳过。转写进行中请勿切换项目或关闭应用。</p>
        <p className="batch-queue-status">{batchQueueStatusLine(running, progress, items)}</p>
        <ul className="batch-queue-list" aria-live="polite">
          {items.map((item) => (
            <li key={item.fileId} className="batch-queue-row" data-status={item.status}>
              <StatusIcon status={item.status} />
              <span className="batch-queue-row-text">
                <span className="batch-queue-row-name">{item.fileName}</span>
                <span className="batch-queue-row-detail">{item.detail ?? STATUS_LABELS[item.status]}</span>
              </span>
            </li>
          ))}
        </ul>
        {!running && anyFailed ? <p className="batch-queue-failed-note">部分文件转写失败；可在编辑器中单独重试。</p> : null}
      </div>
    </CompactFloatingDialog>
  );
}
