// The segment list panel: the transcript editor for the open file under the list filter, the empty
// states, the banner when the filter hides the selected segment, the row menu and the delete
// confirmation.
import { useCallback, useEffect, useMemo, useSyncExternalStore } from "react";
import { useEditorAutomationHook, type EditorAutomationSource } from "../../controllers/useEditorAutomationHook";
import type { EditorTranscriptAppearance } from "../../hooks/useEditorTranscriptAppearance";
import type { SegmentListFilterController } from "../../controllers/useSegmentListFilter";
import { isSegmentListFilterHidingPrimary } from "../../services/editor/segmentListFilter";
import { transcriptFontFamilyCssStack } from "../../services/editor/transcriptFontCatalog";
import { CONTROL_BTN_LINK } from "../../services/theme/styleConstants";
import { clearTranscriptRevealRequest, peekTranscriptRevealIndex } from "../../services/editor/transcriptRevealRequest";
import { useEditorPlayback } from "./EditorPlaybackProvider";
import { editorShortcutMenuHint } from "../../services/editor/editorShortcuts";
import { DELETE_WITH_TEXT_CONFIRM } from "../../services/editor/segmentStages";
import { bindTranscriptRowHeightPointerDrag } from "../../services/editor/transcriptRowMetrics";
import { readTranscriptFontPx, subscribeWaveformPrefs, writeTranscriptFontPx } from "../../services/waveform/waveformPrefs";
import type { PendingSegmentDelete } from "../../controllers/useSegmentStructureController";
import { SegmentContextMenu } from "../contextMenu/SegmentContextMenu";
import { CompactConfirmDialog } from "../panel/CompactConfirmDialog";
import { pressSelectedRowThroughWaveform, selectSegmentThroughWaveform } from "../../services/waveform/waveformEditorBridge";
import { nextListSelectSource } from "../../services/editor/selectionRevealSeekPolicy";
import { selectionProfileSample } from "../../services/ui/selectionLatencyProfile";

// The time of the last list pick: two picks within 400 ms are an advance.
const listPicks = { lastAtMs: Number.NEGATIVE_INFINITY };
import type { TranscriptPanelHighlight } from "../../services/editor/transcript/transcriptRowFields";
import { TranscriptEditorCore } from "./TranscriptEditorCore";
import type { BusyReason } from "../../controllers/useProjectCrudController";
import { isTranscribeBusyReason } from "../../services/asr/transcribeBusy";
import { emptyTranscriptListText } from "../../services/transcribe/transcribePreview";
import { useTranscriptRowContextMenu, type TranscriptRowMenuSource } from "../../hooks/useTranscriptRowContextMenu";

export type TranscriptEditorPaneSource = EditorAutomationSource &
  TranscriptRowMenuSource & {
  busy: boolean;
  busyReason: BusyReason | null;
  error: string;
  pendingDelete: PendingSegmentDelete | null;
  pendingDeleteCount: number;
  confirmDeleteSegment: () => void;
  cancelDeleteSegment: () => void;
  selectedIdx: number;
  setSelectedIdx: (idx: number) => void;
  // The find match or rule change the editor marks, when a panel shows one.
  textToolHighlight?: TranscriptPanelHighlight | null;
};

export type TranscriptEditorPaneProps = { c: TranscriptEditorPaneSource; filter: SegmentListFilterController; appearance: EditorTranscriptAppearance };

export function TranscriptEditorPane({ c, filter, appearance }: TranscriptEditorPaneProps) {
  useEditorAutomationHook(c);
  const playback = useEditorPlayback();
  const rowMenu = useTranscriptRowContextMenu(c, appearance);
  const { currentFileId, segments, setSelectedIdx, busy } = c;
  const fontPx = useSyncExternalStore(subscribeWaveformPrefs, readTranscriptFontPx, readTranscriptFontPx);
  const rowHeightDragFromDom = useCallback(
    (strip: HTMLElement, event: PointerEvent) => bindTranscriptRowHeightPointerDrag(strip, event, { busy: () => busy, readFontPx: readTranscriptFontPx, setFontPx: writeTranscriptFontPx }),
    [busy],
  );
  const revealIdx = useMemo(() => peekTranscriptRevealIndex(currentFileId, segments), [currentFileId, segments]);
  useEffect(() => {
    if (revealIdx === null) return;
    setSelectedIdx(revealIdx);
    clearTranscriptRevealRequest();
  }, [revealIdx, setSelectedIdx]);

  let body;
  if (currentFileId === null) body = null;
  else if (segments.length === 0) body = <p className="editor-empty-state">{emptyTranscriptListText(busy && isTranscribeBusyReason(c.busyReason))}</p>;
  else if (filter.active && filter.projection.indices.length === 0) body = <p className="editor-empty-state">无匹配语段。</p>;
  else
    body = (
      <>
      {isSegmentListFilterHidingPrimary({ active: filter.active, indices: filter.projection.indices }, c.selectedIdx, segments.length) ? (
        <div className="segment-filter-hidden-banner" role="status">
          所选语段不在当前筛选结果中
          <button type="button" className={CONTROL_BTN_LINK} onClick={filter.reset}>
            清除过滤并定位
          </button>
        </div>
      ) : null}
      <TranscriptEditorCore
        key={currentFileId}
        fileId={currentFileId}
        segments={segments}
        initialPrimaryIdx={revealIdx ?? c.selectedIdx}
        busy={busy}
        fontPx={fontPx}
        fontFamily={transcriptFontFamilyCssStack(appearance.transcriptFontFamily)}
        fontWeight={appearance.transcriptFontWeight}
        fontItalic={appearance.transcriptFontItalic}
        onOpenSegmentAnnotationDialog={c.openSegmentAnnotationDialog}
        rowHeightDragFromDom={rowHeightDragFromDom}
        onToggleSegmentPlay={playback?.ready ? playback.toggleRowPlay : undefined}
        isSelectedSegmentPlaying={playback?.isSelectedSegmentPlaying ?? false}
        segmentLoopPlayback={playback?.segmentLoopPlayback ?? false}
        updateSegmentText={c.updateSegmentText}
        onSelectSegment={(idx, o) =>
          // The editor has already extended or toggled its own selection.
          o.shiftKey || o.toggle
            ? selectionProfileSample(`list:${idx}`, "flushSelectedIdx", () => setSelectedIdx(idx))
            : selectSegmentThroughWaveform(idx, nextListSelectSource(performance.now(), listPicks), {}, setSelectedIdx)
        }
        onPressSelectedRow={pressSelectedRowThroughWaveform}
        onOpenContextMenu={rowMenu.open}
        filterActive={filter.active}
        visibleSet={filter.projection.visibleSet ?? null}
        filterCriteria={filter.filter}
        panelHighlight={c.textToolHighlight}
      />
      </>
    );
  return (
    <div className="editor-workspace-main" aria-label="转录">
      {body}
      {rowMenu.menu ? <SegmentContextMenu x={rowMenu.menu.x} y={rowMenu.menu.y} items={rowMenu.menu.items} onSelect={rowMenu.run} onClose={rowMenu.close} /> : null}
      <CompactConfirmDialog
        id="segment-delete-confirm"
        title={c.pendingDeleteCount > 1 ? `删除 ${c.pendingDeleteCount} 条语段` : "删除语段"}
        open={c.pendingDelete !== null}
        busy={busy}
        onCancel={c.cancelDeleteSegment}
        onConfirm={c.confirmDeleteSegment}
        confirmLabel="确认删除"
        confirmVariant="danger"
      >
        <p className="dialog-text">{c.pendingDeleteCount > 1
            ? `将删除选中的 ${c.pendingDeleteCount} 条语段及其正文，此操作可撤销（${editorShortcutMenuHint("edit.undo")}）。`
            : DELETE_WITH_TEXT_CONFIRM}</p>
      </CompactConfirmDialog>
    </div>
  );
}
