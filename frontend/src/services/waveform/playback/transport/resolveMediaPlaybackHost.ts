// The single adapter through which every playback entry point reaches the media: the native
// transport when one is loaded, otherwise (outside the desktop shell only) the widget's own media.
import type { PlaybackTransport } from "./nativeAudioPlaybackTransport";

export type MediaPlaybackHost = {
  // `untilSec`: a segment's end; the native engine sounds nothing past it (the widget's media ignores it).
  play(untilSec?: number): Promise<void>;
  // Moves that end of the play under way, or lifts it (null); changes nothing else.
  hold(untilSec: number | null): Promise<void>;
  pause(): Promise<void>;
  setTime(timeSec: number): Promise<void>;
  getCurrentTime(): number;
  getDisplayTime(): number;
  // Where the audio really is; the display may run ahead of it for a moment after a restart.
  getEngineTime(): number;
  isPlaying(): boolean;
  setPlaybackRate(rate: number): Promise<void>;
  gateHost: object;
  isNative: boolean;
};

// What a waveform widget with its own media element offers.
export type WidgetMediaLike = {
  play(): Promise<void> | void;
  pause(): void;
  setTime(timeSec: number): void;
  getCurrentTime(): number;
  isPlaying(): boolean;
  setPlaybackRate(rate: number): void;
};

export function resolveMediaPlaybackHost(
  widget: WidgetMediaLike | null,
  transport: PlaybackTransport | null,
  options: { requireTransport: boolean },
): MediaPlaybackHost | null {
  if (transport) {
    return {
      play: (untilSec) => transport.play(untilSec),
      hold: (untilSec) => transport.hold(untilSec),
      pause: () => transport.pause(),
      setTime: (t) => transport.seek(t),
      getCurrentTime: () => transport.getCurrentTime(),
      getDisplayTime: () => transport.getDisplayTime(),
      getEngineTime: () => transport.getEngineTime(),
      isPlaying: () => transport.isPlaying(),
      setPlaybackRate: (rate) => transport.setRate(rate),
      gateHost: transport,
      isNative: transport.kind === "native",
    };
  }
  if (options.requireTransport || !widget) return null;
  return {
    play: async () => void (await widget.play()),
    hold: async () => undefined,
    pause: async () => widget.pause(),
    setTime: async (t) => widget.setTime(t),
    getCurrentTime: () => widget.getCurrentTime(),
    getDisplayTime: () => widget.getCurrentTime(),
    getEngineTime: () => widget.getCurrentTime(),
    isPlaying: () => widget.isPlaying(),
    setPlaybackRate: async (rate) => widget.setPlaybackRate(rate),
    gateHost: widget,
    isNative: false,
  };
}
