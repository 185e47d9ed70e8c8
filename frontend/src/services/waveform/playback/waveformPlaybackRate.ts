// The global playback rate's presets, snapping and labels.
import { snapPlaybackRate, WAVEFORM_PLAYBACK_RATE_PRESETS } from "../waveformPrefs";

export { WAVEFORM_PLAYBACK_RATE_PRESETS };

export const snapWaveformPlaybackRate = snapPlaybackRate;
export const clampWaveformPlaybackRate = snapPlaybackRate;

export const WAVEFORM_PLAYBACK_RATE_FASTER = WAVEFORM_PLAYBACK_RATE_PRESETS.filter((r) => r > 1);
export const WAVEFORM_PLAYBACK_RATE_SLOWER = WAVEFORM_PLAYBACK_RATE_PRESETS.filter((r) => r < 1);

export function formatWaveformPlaybackRateLabel(rate: number): string {
  const r = snapWaveformPlaybackRate(rate);
  return r === 1 ? "1x" : `${r}x`;
}

export function formatWaveformPlaybackRatePresetMenuLabel(rate: number): string {
  return rate === 1 ? "1.0" : String(rate);
}
