// When the waveform widget waits for the background peaks before it is created, and for how long.
export const WAVEFORM_MOUNT_DEFER_TIMEOUT_MS = 90_000;
export const WAVEFORM_MOUNT_DEFER_MAX_DURATION_SEC = 1800;

export function shouldDeferWaveformMount(i: {
  durationSec: number;
  backgroundPeaksEnabled: boolean;
  peaksLoading: boolean;
  hasPeakCache: boolean;
  peaksUnavailable: boolean;
}): boolean {
  return !(i.durationSec > WAVEFORM_MOUNT_DEFER_MAX_DURATION_SEC) && i.backgroundPeaksEnabled && i.peaksLoading && !i.hasPeakCache && !i.peaksUnavailable;
}

export const waveformMountDeferTimeoutLine = (timeoutMs = WAVEFORM_MOUNT_DEFER_TIMEOUT_MS) => `defer_timeout_ms=${timeoutMs} fallback=decode`;
