// The playhead scroll mode control: page turning at the edges or a fixed centre line.
import type { WaveformPlaybackScrollFollowMode } from "../../services/waveform/playback/waveformPlaybackScrollFollow";
import { WAVEFORM_PLAYBACK_SCROLL_FOLLOW_GROUP_LABEL, WAVEFORM_PLAYBACK_SCROLL_FOLLOW_UI_MODES } from "../../services/waveform/playback/waveformPlaybackScrollFollowUi";

const ICONS: Record<WaveformPlaybackScrollFollowMode, string> = {
  edge: "M7 8l-4 4 4 4M17 8l4 4-4 4M3 12h18",
  center: "M12 3v18M3 12h18M12 8a4 4 0 1 0 0.01 0",
};

export function WaveformPlaybackScrollFollowModeControl({ disabled, mode, onModeChange }: { disabled?: boolean; mode: WaveformPlaybackScrollFollowMode; onModeChange: (mode: WaveformPlaybackScrollFollowMode) => void }) {
  return (
    <div role="group" aria-label={WAVEFORM_PLAYBACK_SCROLL_FOLLOW_GROUP_LABEL} className="waveform-follow-mode">
      {WAVEFORM_PLAYBACK_SCROLL_FOLLOW_UI_MODES.map((m) => (
        <button
          key={m.id}
          type="button"
          className={m.id === mode ? "waveform-follow-mode-button is-pressed" : "waveform-follow-mode-button"}
          title={m.title}
          aria-label={m.ariaLabel}
          aria-pressed={m.id === mode}
          disabled={disabled}
          onClick={() => onModeChange(m.id)}
        >
          <svg viewBox="0 0 24 24" width="14" height="14" aria-hidden="true">
            <path d={ICONS[m.id]} fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
          </svg>
          <span>{m.label}</span>
        </button>
      ))}
    </div>
  );
}
