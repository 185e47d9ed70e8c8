// The global playback rate: read from the preference store (after the one-time migration of the
// former per-segment rate), pushed to the media host whenever it or the host's readiness changes.
import { useCallback, useEffect, useRef, useState } from "react";
import type { MediaPlaybackHost } from "../../services/waveform/playback/transport/resolveMediaPlaybackHost";
import { formatWaveformPlaybackRateLabel, snapWaveformPlaybackRate } from "../../services/waveform/playback/waveformPlaybackRate";
import { migrateLegacySegmentPlaybackRateToGlobal, readGlobalPlaybackRate, subscribeWaveformPrefs, writeGlobalPlaybackRate } from "../../services/waveform/waveformPrefs";

export function useWaveformGlobalPlayback(resolveHost: () => MediaPlaybackHost | null, ready: boolean) {
  const [rate, setRate] = useState(() => migrateLegacySegmentPlaybackRateToGlobal() ?? readGlobalPlaybackRate());
  const rateRef = useRef(rate);
  rateRef.current = rate;
  const hostRef = useRef(resolveHost);
  hostRef.current = resolveHost;

  const push = useCallback((r: number) => {
    const host = hostRef.current();
    if (host) void host.setPlaybackRate(r).catch(() => undefined);
  }, []);

  useEffect(
    () =>
      subscribeWaveformPrefs(() => {
        const stored = readGlobalPlaybackRate();
        if (stored === rateRef.current) return;
        rateRef.current = stored;
        setRate(stored);
        push(stored);
      }),
    [push],
  );

  useEffect(() => {
    if (ready) push(rate);
  }, [rate, ready, push]);

  const applyGlobalPlaybackRate = useCallback(() => push(rateRef.current), [push]);
  const setGlobalPlaybackRate = useCallback(
    (r: number) => {
      const snapped = snapWaveformPlaybackRate(r);
      rateRef.current = snapped;
      setRate(snapped);
      writeGlobalPlaybackRate(snapped);
      push(snapped);
    },
    [push],
  );

  return { globalPlaybackRate: rate, globalPlaybackRateLabel: formatWaveformPlaybackRateLabel(rate), applyGlobalPlaybackRate, setGlobalPlaybackRate, getGlobalPlaybackRate: () => rateRef.current };
}
