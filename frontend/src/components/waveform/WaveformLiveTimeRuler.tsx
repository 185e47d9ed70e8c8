// The waveform's time ruler driven by the editor's playback clock: its time is the label clock's,
// so it moves at most four times a second while playing; the playhead itself is drawn elsewhere.
import { useEditorPlayback, useEditorPlaybackLiveClock } from "../editor/EditorPlaybackProvider";
import { WaveformTimeRulerCanvas, type WaveformTimeRulerCanvasProps } from "./WaveformTimeRulerCanvas";

export function WaveformLiveTimeRuler(props: Omit<WaveformTimeRulerCanvasProps, "currentTimeSec">) {
  const hasMedia = Boolean(useEditorPlayback()?.hasMedia);
  const clock = useEditorPlaybackLiveClock();
  return <WaveformTimeRulerCanvas {...props} currentTimeSec={hasMedia ? clock.labelTimeSec : undefined} />;
}
