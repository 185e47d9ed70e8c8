// The waveform pane's playback layer: binds the pane's timeline to the editor's playback, shifts
// the content by the follow offset and draws the playhead needle over the viewport.
import { useEffect, useState, type RefObject } from "react";
import { useWaveformSubpixelContentShift } from "../../hooks/waveform/useWaveformPlaybackScrollFollow";
import { transcriptProjectionStore } from "../../services/editor/transcriptEditorRegistry";
import { useModuleStore } from "../../services/shared/createModuleStore";
import { readPlaybackTimeDuringViewportFrame } from "../../services/waveform/viewport/tierScrollFrameCoordinator";
import { WaveformSegmentPlaybackControls } from "./WaveformSegmentPlaybackControls";
import { WaveformViewportPlayhead } from "./WaveformViewportPlayhead";
import { useEditorPlayback } from "../editor/EditorPlaybackProvider";

export type WaveformPlaybackOverlayProps = {
  tierRef: RefObject<HTMLDivElement | null>;
  contentRef: RefObject<HTMLDivElement | null>;
  timelineWidthPx: number;
  durationSec: number;
};

export function WaveformPlaybackOverlay({ tierRef, contentRef, timelineWidthPx, durationSec }: WaveformPlaybackOverlayProps) {
  const playback = useEditorPlayback();
  const [elements, setElements] = useState<{ tier: HTMLElement | null; content: HTMLElement | null }>({ tier: null, content: null });
  useEffect(() => {
    if (tierRef.current !== elements.tier || contentRef.current !== elements.content) setElements({ tier: tierRef.current, content: contentRef.current });
  });
  const bind = playback?.bindTimeline;
  useEffect(() => {
    bind?.({ tierEl: elements.tier, timelineWidthPx, durationSec });
  }, [bind, elements.tier, timelineWidthPx, durationSec]);
  useEffect(() => () => bind?.({ tierEl: null, timelineWidthPx: 0, durationSec: 0 }), [bind]);
  useWaveformSubpixelContentShift(elements.content);
  const primaryIdx = useModuleStore(transcriptProjectionStore).primaryIdx;
  if (!playback) return null;
  const segment = playback.segments[primaryIdx >= 0 ? primaryIdx : playback.selectedIdx] ?? null;
  return (
    <>
    <WaveformSegmentPlaybackControls
      disabled={!playback.ready}
      segment={segment}
      rulerBandHeightPx={0}
      isPlaying={playback.isSelectedSegmentPlaying}
      timelineWidthPx={timelineWidthPx}
      durationSec={durationSec}
      tierEl={elements.tier}
      loop={playback.segmentLoopPlayback}
      onToggleLoop={() => void playback.handleToggleSelectedWaveformLoop()}
      onTogglePlay={() => void playback.dispatchTransport({ kind: "toggleSegmentPlay" })}
    />
    <WaveformViewportPlayhead
      durationSec={durationSec}
      timelineWidthPx={timelineWidthPx}
      tierEl={elements.tier}
      isPlaying={playback.playing}
      isReady={playback.ready}
      currentTimeSec={playback.currentTimeSec}
      readDisplay={playback.getPlayheadTime}
      subscribePlayheadFrame={playback.clock.subscribePlayheadFrame}
      readFrameTime={readPlaybackTimeDuringViewportFrame}
      chromeMode={playback.chromeMode}
      followMode={playback.followMode}
    />
    </>
  );
}
