// The timeline's resolved media duration: 0 for every new project, file or medium, then the
// widget's (or the peak status') duration once one is known.
import { useEffect, useState } from "react";
import { resolveMediaDurationSec } from "../../services/waveform/viewport/waveformTimelineMetrics";

export type TimelineDurationInput = {
  projectId: string | null;
  fileId: string | null;
  mediaUrl: string | null;
  wsDurationSec: number;
  wsReady: boolean;
  peaksStatusDurationSec: number | null | undefined;
  peakCacheKey: unknown;
};

const DURATION_EPS_SEC = 1e-6;

export function useWaveformTimelineDurationSync(i: TimelineDurationInput): number {
  const [held, setHeld] = useState(0);
  useEffect(() => setHeld(0), [i.projectId, i.fileId, i.mediaUrl]);
  useEffect(() => {
    const next = resolveMediaDurationSec(i.wsDurationSec, i.peaksStatusDurationSec);
    if (next > 0) setHeld((prev) => (Math.abs(next - prev) >= DURATION_EPS_SEC ? next : prev));
  }, [i.wsDurationSec, i.wsReady, i.peaksStatusDurationSec, i.peakCacheKey, i.projectId, i.fileId, i.mediaUrl]);
  return held;
}
