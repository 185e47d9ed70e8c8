// The editor's status footer, a three-column grid so that narrow windows never overlap its texts:
// undo, redo, edit history and the autosave state; in the centre, a polite live region with the
// waveform status while its data is prepared, else the rotating shortcut hint; the counts at the end.
import { useEditorFooterShortcutHintRotation, formatTranscriptFooterCounts, useTranscriptFooterStats } from "../../hooks/useEditorFooter";
import type { EditorEditHistory } from "../../controllers/useEditorEditHistory";
import { useModuleStore } from "../../services/shared/createModuleStore";
import { waveformFooterStatusStore } from "../../services/waveform/waveformFooterStatus";
import type { SegmentDto } from "../../ipc/projectTypes";
import { useAutoSaveStatus } from "../../services/editor/autoSaveStatusStore";
import { autoSaveFooterLabel } from "../../controllers/useAutoSaveSegments";
import { EditorFooterHistoryActions, type FooterHistoryController } from "./EditorFooterHistoryActions";

export type FooterCentreKind = "status" | "shortcut" | "none";

// The waveform status wins over the hint; the hint rotates only while nothing else is shown.
export function resolveFooterCentreLabel(statusLabel: string | null, shortcutHint: string): { label: string; kind: FooterCentreKind } {
  if (statusLabel) return { label: statusLabel, kind: "status" };
  if (shortcutHint) return { label: shortcutHint, kind: "shortcut" };
  return { label: "", kind: "none" };
}

export type EditorStatusFooterProps = {
  controller: FooterHistoryController;
  editHistory: EditorEditHistory;
  // A kept draft of the open file is on offer.
  draftPending: boolean;
  fileOpen: boolean;
  segments: readonly SegmentDto[];
};

export function EditorStatusFooter({ controller, editHistory, draftPending, fileOpen, segments }: EditorStatusFooterProps) {
  const { segmentCount, textAmount } = useTranscriptFooterStats(segments);
  const autoSaveLabel = autoSaveFooterLabel(useAutoSaveStatus(), draftPending);
  const { label: statusLabel } = useModuleStore(waveformFooterStatusStore);
  const hint = useEditorFooterShortcutHintRotation(fileOpen && !statusLabel);
  const centre = resolveFooterCentreLabel(statusLabel, hint);
  return (
    <footer className="editor-status-footer" aria-label="编辑器状态">
      <div className="editor-status-footer-start">
        <EditorFooterHistoryActions controller={controller} history={editHistory} />
        {autoSaveLabel ? (
          <span className="editor-status-footer-autosave" title={autoSaveLabel}>
            {autoSaveLabel}
          </span>
        ) : null}
      </div>
      <div
        className={centre.kind === "shortcut" ? "editor-status-footer-centre editor-status-footer-shortcut" : "editor-status-footer-centre"}
        aria-live="polite"
        title={centre.label || undefined}
      >
        {centre.label}
      </div>
      <div className="editor-status-footer-end editor-status-footer-counts">{formatTranscriptFooterCounts(segmentCount, textAmount)}</div>
    </footer>
  );
}
