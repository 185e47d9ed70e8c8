// Keeps the playhead in view while audio plays: every playback frame (priority 0, before the
// playhead) moves the tier scroll element and the content's fractional offset.
import { useCallback, useEffect, useRef } from "react";
import { readPlaybackFractionalPx, scheduleTierScrollFrame, setPlaybackFractionalPx, subscribeTierScrollFrame } from "../../services/waveform/viewport/tierScrollFrameCoordinator";
import { clearPlaybackFollowDriving, PLAYBACK_FOLLOW_MIN_DURATION_SEC, type WaveformPlaybackScrollFollowMode } from "../../services/waveform/playback/waveformPlaybackScrollFollow";
import { calculatePlaybackFollowGeometry, commitPlaybackFollowGeometry } from "../../services/waveform/playback/waveformPlaybackRenderSnapshot";
import { formatShiftPx, roundHalfUp } from "../../services/waveform/playback/waveformPlaybackSubpixel";
import { PLAYHEAD_FRAME_PRIORITY_SCROLL } from "./useWaveformVisualPlayheadClock";

export type PlaybackFollowScroll = (px: number, options?: { deferLayoutCommit?: boolean }) => void;

export function useWaveformPlaybackScrollFollow(args: {
  tierEl: HTMLElement | null;
  timelineWidthPx: number;
  durationSec: number;
  isPlaying: boolean;
  isReady: boolean;
  enabled: boolean;
  followMode: WaveformPlaybackScrollFollowMode;
  getPlayheadTimeSec: () => number;
  playbackFollowScroll: PlaybackFollowScroll;
  followSuppressUntilRef: { current: number };
  subscribePlayheadFrame: (callback: (t: number) => void, priority?: number) => () => void;
}): void {
  const live = useRef(args);
  live.current = args;

  const applyTarget = useCallback((timeSec: number, subpixelFollow: boolean, deferLayoutCommit: boolean) => {
    const a = live.current;
    const el = a.tierEl;
    if (performance.now() < a.followSuppressUntilRef.current || !el || !(el.clientWidth > 0)) return;
    const geometry = calculatePlaybackFollowGeometry({
      followMode: a.followMode,
      timeSec,
      timelineWidthPx: a.timelineWidthPx,
      durationSec: a.durationSec,
      viewportWidthPx: el.clientWidth,
      currentScrollLeftPx: el.scrollLeft,
      currentFractionalPx: readPlaybackFractionalPx(),
      subpixelFollow,
    });
    commitPlaybackFollowGeometry({ geometry, playbackFollowScroll: a.playbackFollowScroll, deferLayoutCommit, writeSnapshot: subpixelFollow });
  }, []);

  const { enabled, isReady, isPlaying, durationSec, timelineWidthPx, followMode, tierEl } = args;
  const active = enabled && isReady && durationSec >= PLAYBACK_FOLLOW_MIN_DURATION_SEC && timelineWidthPx > 0;

  useEffect(() => {
    if (!active || isPlaying) return;
    applyTarget(live.current.getPlayheadTimeSec(), false, false);
  }, [active, isPlaying, followMode, timelineWidthPx, durationSec, tierEl, applyTarget]);

  useEffect(() => {
    if (!active || !isPlaying) return;
    const off = live.current.subscribePlayheadFrame((t) => applyTarget(t, true, true), PLAYHEAD_FRAME_PRIORITY_SCROLL);
    return () => {
      off();
      clearPlaybackFollowDriving();
      const offset = readPlaybackFractionalPx();
      const el = live.current.tierEl;
      if (offset !== 0 && el) live.current.playbackFollowScroll(roundHalfUp(el.scrollLeft + offset), { deferLayoutCommit: false });
      setPlaybackFractionalPx(0);
      scheduleTierScrollFrame();
    };
  }, [active, isPlaying, followMode, applyTarget]);
}

// Applies the fractional follow offset to the content layer on every tier frame.
export function useWaveformSubpixelContentShift(element: HTMLElement | null): void {
  useEffect(() => {
    if (!element) return;
    let last = "";
    const write = () => {
      const text = formatShiftPx(readPlaybackFractionalPx());
      if (text === last) return;
      last = text;
      element.style.transform = text;
    };
    write();
    return subscribeTierScrollFrame(write);
  }, [element]);
}
