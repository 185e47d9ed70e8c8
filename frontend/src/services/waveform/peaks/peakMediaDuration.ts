// When peak durations and the media duration disagree enough to regenerate the peaks.

export const PEAKS_MEDIA_MIN_COVERAGE_RATIO = 0.98;
export const PEAKS_FORCE_REGENERATE_LONG_MEDIA_SEC = 3600;
export const PEAKS_FORCE_REGENERATE_LONG_MEDIA_MIN_RATIO = 0.95;

export function peaksMediaDurationMismatch(peakSec: number, mediaSec: number): boolean {
  return peakSec > 0 && mediaSec > 0 && peakSec / mediaSec < PEAKS_MEDIA_MIN_COVERAGE_RATIO;
}

export function shouldForcePeaksRegenerate(peakSec: number, mediaSec: number): boolean {
  if (!peaksMediaDurationMismatch(peakSec, mediaSec)) return false;
  return !(mediaSec >= PEAKS_FORCE_REGENERATE_LONG_MEDIA_SEC && peakSec / mediaSec >= PEAKS_FORCE_REGENERATE_LONG_MEDIA_MIN_RATIO);
}

export const peaksEnsureMediaDurationSec = (mediaSec: number): number | undefined => (mediaSec > 0 ? mediaSec : undefined);
