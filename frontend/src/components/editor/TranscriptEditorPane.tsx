// The editor variant's main area: the transcript editor for the open file, with the segment list
// filter and the empty states.
import { useEffect, useMemo } from "react";
import { useEditorAutomationHook, type EditorAutomationSource } from "../../hooks/useEditorAutomationHook";
import { useSegmentListFilter } from "../../hooks/useSegmentListFilter";
import { clearTranscriptRevealRequest, peekTranscriptRevealIndex } from "../../services/editor/transcriptRevealRequest";
import { useEditorPlayback } from "./EditorPlaybackProvider";
import { TranscriptEditorCore } from "./TranscriptEditorCore";

export type TranscriptEditorPaneSource = EditorAutomationSource & {
  busy: boolean;
  selectedIdx: number;
  setSelectedIdx: (idx: number) => void;
};

export type TranscriptEditorPaneProps = { c: TranscriptEditorPaneSource };

export function TranscriptEditorPane({ c }: TranscriptEditorPaneProps) {
  const filter = useSegmentListFilter(c.segments);
  useEditorAutomationHook(c);
  const playback = useEditorPlayback();
  const { currentFileId, segments, setSelectedIdx } = c;
  const revealIdx = useMemo(() => peekTranscriptRevealIndex(currentFileId, segments), [currentFileId, segments]);
  useEffect(() => {
    if (revealIdx === null) return;
    setSelectedIdx(revealIdx);
    clearTranscriptRevealRequest();
  }, [revealIdx, setSelectedIdx]);

  let body;
  if (currentFileId === null) body = null;
  else if (segments.length === 0) body = <p className="editor-empty-state">尚未有语段：请先点击「自动转录」。</p>;
  else if (filter.active && filter.projection.indices.length === 0) body = <p className="editor-empty-state">无匹配语段。</p>;
  else
    body = (
      <TranscriptEditorCore
        key={currentFileId}
        fileId={currentFileId}
        segments={segments}
        initialPrimaryIdx={revealIdx ?? c.selectedIdx}
        busy={c.busy}
        updateSegmentText={c.updateSegmentText}
        onSelectSegment={(idx) => setSelectedIdx(idx)}
        onToggleSegmentPlay={playback?.ready ? playback.toggleRowPlay : undefined}
        isScopedPlaying={() => playback?.isSelectedSegmentPlaying ?? false}
        filterActive={filter.active}
        visibleSet={filter.projection.visibleSet ?? null}
        filterCriteria={filter.filter}
      />
    );
  return (
    <div className="editor-workspace-main" aria-label="转录">
      {body}
    </div>
  );
}
