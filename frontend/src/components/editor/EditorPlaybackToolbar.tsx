// The workbench's listening zone: the global play button, the time label, the playback speed and the
// playhead scroll mode.
import { WaveformGlobalPlaybackSpeed } from "../waveform/WaveformGlobalPlaybackSpeed";
import { WaveformPlaybackScrollFollowModeControl } from "../waveform/WaveformPlaybackScrollFollowMode";
import { WaveformPlaybackTime } from "../waveform/WaveformPlaybackTime";
import { useEditorPlayback, useEditorPlaybackLiveClock } from "./EditorPlaybackProvider";

const PLAY_PATH = "M8 5v14l11-7z";
const PAUSE_PATH = "M7 5h4v14H7zM13 5h4v14h-4z";

export function EditorPlaybackToolbar({ busy = false }: { busy?: boolean }) {
  const p = useEditorPlayback();
  const clockLabel = useEditorPlaybackLiveClock();
  if (!p?.hasMedia) return null;
  const disabled = !p.ready || busy;
  const globalPlaying = p.playing && !p.isSelectedSegmentPlaying;
  const playLabel = globalPlaying ? "暂停全局播放" : p.isSelectedSegmentPlaying ? "改为全局通读" : "全局播放";
  const title = p.loadError ? `无法播放：${p.loadError}` : !p.ready ? "音频加载中…" : playLabel;
  return (
    <div className="editor-playback-toolbar" role="toolbar" aria-label="播放控制">
      <button type="button" className="editor-playback-play" aria-label={playLabel} title={title} disabled={disabled} onClick={() => void p.toggleGlobalPlay()}>
        <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
          <path d={globalPlaying ? PAUSE_PATH : PLAY_PATH} fill="currentColor" />
        </svg>
      </button>
      <WaveformPlaybackTime timeText={clockLabel.timeText} durationText={clockLabel.durationText} />
      <WaveformGlobalPlaybackSpeed disabled={disabled} rate={p.globalPlaybackRate} onRateChange={p.setGlobalPlaybackRate} tierScrollEl={p.timeline.tierEl} />
      <WaveformPlaybackScrollFollowModeControl mode={p.followMode} onModeChange={p.setFollowMode} disabled={disabled} />
      {p.loadError ? (
        <span className="editor-playback-error" role="alert">
          {p.loadError}
        </span>
      ) : null}
    </div>
  );
}
