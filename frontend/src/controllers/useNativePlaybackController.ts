// Loads one native playback transport per media file and wires its events into the editor's
// playback state: playing flag, duration, current time, the visual clock and the desktop log.
import { useEffect, useRef, useState, type MutableRefObject } from "react";
import { shellCommandErrorMessage } from "../ipc/commandError";
import { logDesktop } from "../services/log/desktopLog";
import { createNativeAudioPlaybackTransport, type PlaybackTransport } from "../services/waveform/playback/transport/nativeAudioPlaybackTransport";
import { resolveLayoutDurationSec } from "../services/waveform/viewport/waveformTimelineMetrics";

export const NATIVE_AUDIO_LOAD_FAILED = "原生音频引擎加载失败";

export type NativePlaybackControllerArgs = {
  enabled: boolean;
  mediaDiskPath: string | null;
  layoutDurationSecRef: MutableRefObject<number>;
  peakCacheDurationSec: number;
  transportRef: MutableRefObject<PlaybackTransport | null>;
  applyGlobalPlaybackRate: () => void;
  onProgress: (timeSec: number) => void;
  createTransport?: () => PlaybackTransport;
};

export function useNativePlaybackController(args: NativePlaybackControllerArgs) {
  const [audioReady, setAudioReady] = useState(false);
  const [playing, setPlaying] = useState(false);
  const [durationSec, setDurationSec] = useState(0);
  const [currentTimeSec, setCurrentTimeSec] = useState(0);
  // The failure shown to the user: of the load, or of the loaded audio, until it plays again.
  const [loadError, setLoadError] = useState("");
  // Only a failed load leaves the file without playback; a failed play or an engine error does not.
  const [loadFailed, setLoadFailed] = useState(false);
  const [transportEpoch, setTransportEpoch] = useState(0);
  const lastCommittedRef = useRef(0);
  const live = useRef(args);
  live.current = args;
  const { enabled, mediaDiskPath } = args;

  useEffect(() => {
    if (!enabled || !mediaDiskPath) {
      setAudioReady(false);
      return;
    }
    const a = live.current;
    const hint = resolveLayoutDurationSec(a.layoutDurationSecRef, null, null, null, a.peakCacheDurationSec);
    let cleaned = false;
    setAudioReady(false);
    setLoadError("");
    setLoadFailed(false);
    const transport = (a.createTransport ?? createNativeAudioPlaybackTransport)();
    const guard = <A extends unknown[]>(fn: (...x: A) => void) => (...x: A) => {
      if (!cleaned) fn(...x);
    };
    const unsubscribe = transport.subscribe({
      onPlay: guard(() => {
        setPlaying(true);
        setLoadError("");
      }),
      onPause: guard(() => setPlaying(false)),
      onFinish: guard(() => setPlaying(false)),
      onReady: guard((d: number) => {
        if (!(d > 0)) return;
        if (!(live.current.layoutDurationSecRef.current > 0)) live.current.layoutDurationSecRef.current = d;
        setDurationSec(d);
      }),
      onTimeUpdate: guard((t: number) => {
        lastCommittedRef.current = t;
        if (transport.isPlaying()) live.current.onProgress(t);
        else setCurrentTimeSec(t);
      }),
      onDeviceChanged: guard((message: string) => void logDesktop("WARN", `[s4] audio device changed: ${message}`)),
      onUnderrun: guard((consecutive: number) => void logDesktop("WARN", `[s4] audio underrun consecutive=${consecutive}`)),
      onError: guard((message: string) => {
        void logDesktop("ERROR", `native audio: ${message}`);
        setLoadError(message);
      }),
    });
    transport
      .load({ mediaDiskPath, durationSec: Math.max(0, hint) })
      .then(() => {
        if (cleaned) return;
        live.current.transportRef.current = transport;
        live.current.applyGlobalPlaybackRate();
        setAudioReady(true);
        setTransportEpoch((e) => e + 1);
        void logDesktop("INFO", "[s4] native audio loaded");
      })
      .catch((error: unknown) => {
        if (cleaned) return;
        const message = shellCommandErrorMessage(error);
        void logDesktop("ERROR", `native audio load failed: ${message}`);
        setAudioReady(false);
        setLoadFailed(true);
        setLoadError(message || NATIVE_AUDIO_LOAD_FAILED);
      });
    return () => {
      cleaned = true;
      unsubscribe();
      const held = live.current.transportRef.current === transport;
      if (held) live.current.transportRef.current = null;
      setAudioReady(false);
      setPlaying(false);
      transport.dispose();
      if (held) setTransportEpoch((e) => e + 1);
    };
  }, [enabled, mediaDiskPath]);

  return { audioReady, playing, durationSec, currentTimeSec, setCurrentTimeSec, loadError, loadFailed, transportEpoch, lastCommittedRef };
}
