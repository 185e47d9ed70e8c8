// The time label's clock: follows the playback frames while playing and commits the label at most
// four times a second, so a playing waveform does not re-render the page every frame.
import { useEffect, useRef, useState } from "react";
import { playheadTimelineLeftPct } from "../../services/waveform/viewport/waveformProjection";

export const LIVE_LABEL_COMMIT_MS = 250;

export function playheadLeftPct(t: number, timelineWidthPx: number, durationSec: number): number {
  if (timelineWidthPx > 0) return playheadTimelineLeftPct(t, timelineWidthPx, durationSec);
  return Math.min(101, Math.max(-1, (t / Math.max(durationSec, 0.000001)) * 100));
}

export function useWaveformLiveClock(args: {
  isPlaying: boolean;
  isReady: boolean;
  readDisplay: () => number;
  formatMediaTime: (t: number) => string;
  durationSec: number;
  currentTimeSec: number;
  timelineWidthPx: number;
  onPlayheadMove?: (t: number, leftPct: number) => void;
  subscribeFrame?: (callback: (t: number) => void) => () => void;
}) {
  const [labelTimeSec, setLabelTimeSec] = useState(0);
  const live = useRef(args);
  live.current = args;
  const { isPlaying, isReady, durationSec, currentTimeSec, timelineWidthPx, subscribeFrame } = args;

  useEffect(() => {
    const move = (t: number) => live.current.onPlayheadMove?.(t, playheadLeftPct(t, live.current.timelineWidthPx, live.current.durationSec));
    if (!isReady) {
      setLabelTimeSec(0);
      return;
    }
    if (isPlaying && subscribeFrame) {
      let lastCommit = Number.NEGATIVE_INFINITY;
      return subscribeFrame((t) => {
        move(t);
        const now = performance.now();
        if (now - lastCommit >= LIVE_LABEL_COMMIT_MS) {
          lastCommit = now;
          setLabelTimeSec(t);
        }
      });
    }
    const t = live.current.readDisplay();
    move(t);
    setLabelTimeSec(t);
  }, [isPlaying, isReady, durationSec, currentTimeSec, timelineWidthPx, subscribeFrame]);

  return { labelTimeSec, timeText: args.formatMediaTime(labelTimeSec), durationText: args.formatMediaTime(durationSec) };
}
