// The playhead's colour: the accent for segment playback, the fixed global colour otherwise.
import type { PlaybackSession } from "../playback/playbackSession";

export type WaveformPlayheadChromeMode = "segment" | "global";

export function resolveWaveformPlayheadChromeMode({
  session,
  isPlaying,
  isSelectedSegmentPlaying,
  preferGlobalSpace,
}: {
  session: PlaybackSession | null;
  isPlaying: boolean;
  isSelectedSegmentPlaying: boolean;
  preferGlobalSpace: boolean;
}): WaveformPlayheadChromeMode {
  if (session?.kind === "segment" || isSelectedSegmentPlaying) return "segment";
  if (preferGlobalSpace || session?.kind === "global") return "global";
  return isPlaying ? "global" : "segment";
}
