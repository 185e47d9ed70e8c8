// Producers of feed items: each pushes one item and, unless told otherwise, shows it as a toast
// that is not mirrored into the feed a second time.
import {
  pushActivityFeedItem,
  type ActivityFeedActionKind,
  type ActivityFeedKind,
  type ActivityFeedVariant,
} from "./activityFeed";
import { showToast } from "./toast";

export type ActivityAction = { label: string; kind?: ActivityFeedActionKind; callback?: (() => void) | null };

export type PushActivityInput = {
  variant: ActivityFeedVariant;
  message: string;
  kind?: ActivityFeedKind;
  projectId?: string | null;
  fileId?: string | null;
  fileLabel?: string | null;
  action?: ActivityAction | null;
  showToast?: boolean;
  // The toast sits above the editor's segment list instead of over its last rows.
  dockToast?: boolean;
};

export type BatchFailedFile = { fileId: string; fileName: string; detail?: string | null };

const BATCH_FAILED_SHOWN = 5;
const STOPPED_DETAIL = "已停止";

export function pushActivity(input: PushActivityInput): string {
  const { action } = input;
  const id = pushActivityFeedItem({
    variant: input.variant,
    message: input.message,
    kind: input.kind,
    projectId: input.projectId,
    fileId: input.fileId,
    fileLabel: input.fileLabel,
    actionKind: action?.kind,
    action: action ? { label: action.label, callback: action.callback } : null,
  });
  if (id !== "" && input.showToast !== false) {
    showToast({
      variant: input.variant,
      message: input.message,
      skipFeedMirror: true,
      docked: input.dockToast,
      action: action?.callback ? { label: action.label, onClick: action.callback } : undefined,
    });
  }
  return id;
}

const openFileAction = (label: string, fileId: string | null | undefined): ActivityAction | null =>
  fileId ? { label, kind: "open-file" } : null;

export function pushExportFailureActivity(
  formatLabel: string,
  errorMessage: string,
  projectId: string,
  fileId: string | null,
  fileLabel: string,
): string {
  return pushActivity({
    variant: "error",
    kind: "export",
    message: `${formatLabel}导出失败：${errorMessage.trim()}`,
    projectId,
    fileId,
    fileLabel,
    action: openFileAction("打开文件", fileId),
  });
}

export function pushTranscribeOutcomeActivity(
  variant: "success" | "warning",
  message: string,
  projectId: string,
  fileId: string,
  fileLabel: string,
  action?: ActivityAction | null,
): string {
  return pushActivity({ variant, kind: "transcribe", message, projectId, fileId, fileLabel, action, dockToast: true });
}

export function pushEditHistoryRestoreActivity(projectId: string, fileId: string, fileLabel: string, message?: string): string {
  return pushActivity({
    variant: "success",
    kind: "edit_history",
    message: message ?? "已恢复到所选历史版本",
    projectId,
    fileId,
    fileLabel,
    action: openFileAction("查看文件", fileId),
  });
}

// The first failed file ends on top: the shown ones are pushed last to first, without toasts.
export function pushBatchTranscribeFailedFileActivities(projectId: string, failed: readonly BatchFailedFile[], limit = BATCH_FAILED_SHOWN): void {
  for (const file of failed.slice(0, limit).reverse()) {
    const detail = file.detail?.trim() ?? "";
    pushActivity({
      variant: "error",
      kind: "batch_transcribe",
      message: detail === "" ? "批量转写失败" : `批量转写失败：${detail}`,
      projectId,
      fileId: file.fileId,
      fileLabel: file.fileName,
      action: openFileAction("打开文件", file.fileId),
      showToast: false,
    });
  }
}

export type BatchTranscribeSummary = {
  projectId: string;
  projectLabel: string;
  done: number;
  skipped: number;
  failed: number;
  stopped: boolean;
  failedFiles: readonly BatchFailedFile[];
  // Notes of the finished files (left-out hot words, doubtful results), said after the counts.
  notes?: readonly string[];
  doubtful?: boolean;
  openHub?: (() => void) | null;
};

export function pushBatchTranscribeSummaryActivity(s: BatchTranscribeSummary): string {
  pushBatchTranscribeFailedFileActivities(
    s.projectId,
    s.failedFiles.filter((f) => (f.detail?.trim() ?? "") !== STOPPED_DETAIL),
  );
  const counts = `${s.done} 成功，${s.skipped} 跳过，${s.failed} 失败`;
  const head = s.stopped ? `批量转写已停止：${counts}` : `批量转写完成：${counts}`;
  return pushActivity({
    variant: s.stopped || s.failed > 0 || s.doubtful ? "warning" : "success",
    kind: "batch_transcribe",
    message: [head, ...(s.notes ?? [])].join(" · "),
    projectId: s.projectId,
    fileLabel: s.projectLabel,
    action: { label: "查看项目文件", kind: "open-project-hub", callback: s.openHub ?? null },
    // Like a single run's report: above the list in the editor, not over its rows.
    dockToast: true,
  });
}
