// Zoom synchronisation of the waveform widget. The editor keeps it switched off: the widget never
// receives a zoom or real peaks after creation, so this only publishes whether the (stub) peaks
// were applied.
import { useCallback, useRef } from "react";
import type { PeakCache } from "../../services/waveform/peaks/PeakCache";
import { isPeaksLoadedIntoWidget, type WaveformAppliedZoomState } from "../../services/waveform/viewport/waveformAppliedZoom";

export type WaveformZoomSyncInput = {
  enabled: false;
  ready: boolean;
  peakCache: PeakCache | null;
  applied: WaveformAppliedZoomState;
};

export type WaveformZoomSync = {
  peaksApplied: boolean;
  peaksHotSwitchPending: boolean;
  cancelInFlightZoom: () => void;
  loadSeq: { readonly current: number };
};

export function useWaveformZoomSync({ ready, peakCache, applied }: WaveformZoomSyncInput): WaveformZoomSync {
  const loadSeq = useRef(0);
  const cancelInFlightZoom = useCallback(() => {
    loadSeq.current++;
  }, []);
  return {
    peaksApplied: peakCache !== null && ready && isPeaksLoadedIntoWidget(applied),
    peaksHotSwitchPending: false,
    cancelInFlightZoom,
    loadSeq,
  };
}
