// The playback time label of the editor toolbar: "current / duration".
export function WaveformPlaybackTime({ timeText, durationText, className }: { timeText: string; durationText: string; className?: string }) {
  return (
    <span className={className ? `waveform-playback-time ${className}` : "waveform-playback-time"} aria-live="polite">
      {`${timeText} / ${durationText}`}
    </span>
  );
}
