// The peaks phase of the waveform pane, derived from the media, the peak cache and the widget.

export type WaveformPeaksPhase = "idle" | "generating" | "decode" | "peaks" | "unavailable";

export type WaveformPeaksPhaseInput = {
  mediaAddress: string | null;
  peaksLoading: boolean;
  hasPeakCache: boolean;
  peaksUnavailable: boolean;
  peaksApplied: boolean;
  waveformReady: boolean;
  backgroundPeaksEnabled: boolean;
  mountDeferred: boolean;
};

export function resolveWaveformPeaksPhase(i: WaveformPeaksPhaseInput): WaveformPeaksPhase {
  if (!i.mediaAddress) return "idle";
  if (i.peaksApplied && i.hasPeakCache) return "peaks";
  if (i.peaksUnavailable) return "unavailable";
  if (i.mountDeferred && !i.waveformReady) return "generating";
  return "decode";
}
