// The editor's playback, shared by the waveform pane, the transcript pane and the bottom toolbar:
// one transport surface per open project file. Its keys run through the editor's shortcut dispatcher.
import { createContext, useContext, useRef, type ReactNode } from "react";
import type { SegmentDto } from "../../ipc/projectTypes";
import { isShellRuntime } from "../../ipc/runtime";
import { useProjectWaveformTransport, type ProjectWaveformTransport } from "../../controllers/useProjectWaveformTransport";
import { useWaveformLiveClock } from "../../hooks/waveform/useWaveformLiveClock";
import { formatMediaTime } from "../../services/text/formatMediaTime";
import { dispatchTranscriptEditorSelection } from "../../services/editor/transcriptEditorRegistry";
import { useSegmentTimeline } from "../../services/editor/segmentTimeline";
import { useSteadyObject } from "../../hooks/useSteadyObject";

export type EditorPlaybackSource = {
  currentFileId: string | null;
  current: { files: { id: string; duration_sec: number | null }[] } | null;
  audioStoragePath: string;
  segments: SegmentDto[];
  selectedIdx: number;
  setSelectedIdx: (idx: number) => void;
};

const EditorPlaybackContext = createContext<ProjectWaveformTransport | null>(null);

export const useEditorPlayback = () => useContext(EditorPlaybackContext);

// The label clock of the editor's playback: the toolbar's time and the ruler's.
export function useEditorPlaybackLiveClock() {
  const p = useEditorPlayback();
  return useWaveformLiveClock({
    isPlaying: p?.playing ?? false,
    isReady: p?.ready ?? false,
    readDisplay: () => p?.getPlayheadTime() ?? 0,
    formatMediaTime,
    durationSec: p?.durationSec ?? 0,
    currentTimeSec: p?.currentTimeSec ?? 0,
    timelineWidthPx: p?.timeline.timelineWidthPx ?? 0,
    subscribeFrame: p?.clock.subscribePlayheadFrame,
  });
}

export function EditorPlaybackProvider({ c, children }: { c: EditorPlaybackSource; children: ReactNode }) {
  const segmentsRef = useRef(c.segments);
  segmentsRef.current = c.segments;
  const selectedIdxRef = useRef(c.selectedIdx);
  selectedIdxRef.current = c.selectedIdx;
  const mediaDiskPath = c.currentFileId && c.audioStoragePath !== "" ? c.audioStoragePath : null;
  const fileDuration = c.current?.files.find((f) => f.id === c.currentFileId)?.duration_sec ?? 0;
  const timeline = useSegmentTimeline(c.segments);
  const playback = useProjectWaveformTransport({
    mediaDiskPath,
    nativeRequired: isShellRuntime() && mediaDiskPath !== null,
    fileDurationSec: fileDuration > 0 ? fileDuration : 0,
    segments: timeline,
    segmentsRef,
    selectedIdxRef,
    selectSegment: (idx) => {
      c.setSelectedIdx(idx);
      dispatchTranscriptEditorSelection(idx, { reveal: false });
    },
  });

  // A typed line changes no field of the transport: its readers then skip the render.
  const steady = useSteadyObject(playback);
  return <EditorPlaybackContext.Provider value={steady}>{children}</EditorPlaybackContext.Provider>;
}
