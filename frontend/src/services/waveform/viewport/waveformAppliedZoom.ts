// What zoom and peaks the waveform widget was last given.

export type WaveformAppliedZoomState = {
  appliedZoomPxPerSec: number;
  appliedPeaksLoadPxPerSec: number;
  appliedPeaksLayoutDurationSec: number;
  peaksApplied: boolean;
};

export const createWaveformAppliedZoomState = (initialPxPerSec: number): WaveformAppliedZoomState => ({
  appliedZoomPxPerSec: initialPxPerSec,
  appliedPeaksLoadPxPerSec: Number.NaN,
  appliedPeaksLayoutDurationSec: 0,
  peaksApplied: false,
});

export function markAppliedWidgetZoom(state: WaveformAppliedZoomState, pxPerSec: number): void {
  state.appliedZoomPxPerSec = pxPerSec;
}

export function markAppliedPeaks(state: WaveformAppliedZoomState, applied: boolean, loadPxPerSec: number, layoutDurationSec = 0): void {
  state.peaksApplied = applied;
  state.appliedPeaksLoadPxPerSec = applied ? loadPxPerSec : Number.NaN;
  state.appliedPeaksLayoutDurationSec = applied && layoutDurationSec > 0 ? layoutDurationSec : 0;
}

export const resetAppliedPeaks = (state: WaveformAppliedZoomState) => markAppliedPeaks(state, false, Number.NaN);
export const readLoadedPeaksPx = (state: WaveformAppliedZoomState) => state.appliedPeaksLoadPxPerSec;
export const isPeaksLoadedIntoWidget = (state: WaveformAppliedZoomState) => state.peaksApplied;
