// The mount gate of the waveform widget: media up to 30 minutes waits for its background peaks
// (at most 90 s, then it mounts anyway and says so in the parity log).
import { useEffect, useState } from "react";
import { logRuntimeParity } from "../../services/log/desktopLog";
import { shouldDeferWaveformMount, WAVEFORM_MOUNT_DEFER_TIMEOUT_MS, waveformMountDeferTimeoutLine } from "../../services/waveform/widget/waveformMountPolicy";

export type WaveformMountGateInput = {
  mediaAddress: string | null;
  durationSec: number;
  backgroundPeaksEnabled: boolean;
  peaksLoading: boolean;
  hasPeakCache: boolean;
  peaksUnavailable: boolean;
};

export function useWaveformTimelineMountGate(i: WaveformMountGateInput, timeoutMs = WAVEFORM_MOUNT_DEFER_TIMEOUT_MS): { deferDecodeMount: boolean; mountDeferTimedOut: boolean } {
  const requested = shouldDeferWaveformMount(i);
  const [timedOut, setTimedOut] = useState<{ address: string | null } | null>(null);
  const mountDeferTimedOut = timedOut !== null && timedOut.address === i.mediaAddress && requested;

  useEffect(() => {
    if (!requested || !i.mediaAddress) return;
    const address = i.mediaAddress;
    const timer = setTimeout(() => {
      setTimedOut({ address });
      void logRuntimeParity("waveform_mount", waveformMountDeferTimeoutLine(timeoutMs), "WARN");
    }, timeoutMs);
    return () => clearTimeout(timer);
  }, [requested, i.mediaAddress, timeoutMs]);

  const deferDecodeMount = requested && !mountDeferTimedOut;
  useEffect(() => {
    if (i.mediaAddress && deferDecodeMount) void logRuntimeParity("waveform_mount", "defer=true waiting_for_peaks");
  }, [i.mediaAddress, deferDecodeMount]);
  return { deferDecodeMount, mountDeferTimedOut };
}
