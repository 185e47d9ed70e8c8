// The workspace while a file of a project is open: the top toolbar, the waveform pane (or the notice
// for a file without audio), the workbench, the segment list panel, the status footer and the
// editor's dialogs. Everything but the view's own menus comes from the controller and the hooks.
import { useEffect, useMemo } from "react";
import { useEditorEditHistory } from "../../controllers/useEditorEditHistory";
import { useEditorTranscriptAppearance } from "../../hooks/useEditorTranscriptAppearance";
import { useSegmentListFilter } from "../../controllers/useSegmentListFilter";
import { useDraftOnOffer } from "../../services/editor/unsavedDraftStore";
import { useSteadyObject } from "../../hooks/useSteadyObject";
import { useEditorToolbarController, useEditorWaveformSource, useEditorWorkbenchController, useSteadySegmentListFilter, type EditorViewSource } from "./editorViewPanelProps";
import { CONTROL_BTN_SECONDARY } from "../../services/theme/styleConstants";
import { clearToastBottomInset, syncToastBottomInset } from "../../services/ui/toast";
import { resolveLegacyWaveformFallbackFile } from "../../services/waveform/peaks/legacyWaveformFallback";
import { EditorStatusFooter } from "./EditorStatusFooter";
import { EditorTextToolDialogs, editorTextToolHighlight } from "./EditorTextToolDialogs";
import { EditorToolbar } from "./EditorToolbar";
import { EditorWaveformPane } from "../waveform/EditorWaveformPane";
import { EditorWorkbenchToolbar } from "./EditorWorkbenchToolbar";
import { RestoreEditLogConfirmDialog } from "./EditorFooterHistoryActions";
import { SegmentAnnotationDialog } from "./SegmentAnnotationDialog";
import { PostTranscribeStageBDialog } from "../llm/PostTranscribeStageBDialog";
import { TranscriptEditorPane } from "./TranscriptEditorPane";
import { registerTranscribeProgressSlot } from "../../services/transcribe/transcribeProgressSlot";
import "../../styles/editorView.css";

export type { EditorViewSource };

export type EditorViewProps = {
  c: EditorViewSource;
  exportKey?: string;
  onOpenEnvironment: () => void;
  onOpenAsrSettings?: () => void;
  onOpenOnlineSttSettings?: () => void;
  onOpenLlmSettings?: () => void;
};

export function EditorNoAudioNotice({ fallback, busy, onOpenFallback }: { fallback: { id: string } | null; busy: boolean; onOpenFallback: (fileId: string) => void }) {
  return (
    <div className="editor-no-audio" role="note">
      <p>当前文件不包含音频轨道，因此无法显示波形。</p>
      {fallback ? (
        <button type="button" className={CONTROL_BTN_SECONDARY} disabled={busy} onClick={() => onOpenFallback(fallback.id)}>
          切换到可显示波形的文件
        </button>
      ) : (
        <p className="editor-no-audio-muted">当前项目暂无可显示波形的文件。</p>
      )}
    </div>
  );
}

export function EditorView({ c, exportKey = "", onOpenEnvironment, onOpenAsrSettings, onOpenOnlineSttSettings, onOpenLlmSettings }: EditorViewProps) {
  const fileOpen = c.currentFileId !== null;
  const listFilter = useSegmentListFilter(c.segments);
  const filter = useSteadySegmentListFilter(listFilter);
  const appearance = useEditorTranscriptAppearance(c.busy, fileOpen);
  const draftOffered = useDraftOnOffer();
  const editHistory = useEditorEditHistory({
    projectId: c.current?.id ?? null,
    fileId: c.currentFileId,
    projectBusy: c.busy,
    onRestoreVersion: c.restoreEditorFromEditLog,
  });
  useEffect(() => {
    if (!fileOpen) return;
    syncToastBottomInset(true);
    return clearToastBottomInset;
  }, [fileOpen]);
  const footerController = useMemo(() => ({ busy: c.busy, undo: c.undo, redo: c.redo }), [c.busy, c.undo, c.redo]);
  const waveformSource = useEditorWaveformSource(c);
  const workbenchController = useEditorWorkbenchController(c);
  const file = c.current?.files.find((f) => f.id === c.currentFileId) ?? null;
  const toolbarController = useEditorToolbarController(c);
  const toolbarProps = useSteadyObject({
    controller: toolbarController,
    exportKey,
    hasUnsavedEdits: fileOpen && c.hasUnsavedFileEdits(),
    projectName: c.current?.name || "未命名项目",
    currentFileName: file?.name || "未命名文件",
    onOpenSettings: onOpenEnvironment,
    onOpenAsrSettings,
    onOpenOnlineSttSettings,
    onOpenLlmSettings,
  });

  if (!fileOpen) return null;
  const hasAudio = c.audioSrc !== "";
  const fallback = resolveLegacyWaveformFallbackFile(c.currentFileId, c.current?.files ?? [], hasAudio);
  const dialog = c.annotationDialog;
  const annotated = dialog.phase === "edit" ? (c.segments[dialog.segmentIdx] ?? null) : null;
  return (
    <div className="editor-view">
      <EditorToolbar {...toolbarProps} />
      {hasAudio ? <EditorWaveformPane c={waveformSource} /> : <EditorNoAudioNotice fallback={fallback} busy={c.busy} onOpenFallback={c.openFile} />}
      <EditorWorkbenchToolbar
        controller={workbenchController}
        hasAudio={hasAudio}
        filter={filter}
      />
      <div ref={registerTranscribeProgressSlot} className="transcribe-progress-slot" />
      <TranscriptEditorPane c={{ ...c, textToolHighlight: editorTextToolHighlight(c) }} filter={filter} appearance={appearance} />
      <EditorStatusFooter
        controller={footerController}
        editHistory={editHistory}
        draftPending={draftOffered !== null && draftOffered === c.currentFileId}
        fileOpen={fileOpen}
        segments={c.segments}
      />
      <RestoreEditLogConfirmDialog
        open={editHistory.restoreTarget !== null}
        busy={editHistory.restoreBusy}
        row={editHistory.restoreTarget}
        onCancel={editHistory.cancelRestore}
        onConfirm={() => void editHistory.confirmRestore()}
      />
      <PostTranscribeStageBDialog c={c.stageB} busy={c.busy} />
      <SegmentAnnotationDialog
        state={dialog}
        segment={annotated}
        segmentIdx={dialog.phase === "edit" ? dialog.segmentIdx : -1}
        busy={c.busy || c.annotationSaving}
        onClose={c.closeSegmentAnnotationDialog}
        onSave={(draft) => void c.saveSegmentAnnotation(draft)}
        onClear={() => void c.clearSegmentAnnotation()}
      />
      <EditorTextToolDialogs c={c} />
    </div>
  );
}
