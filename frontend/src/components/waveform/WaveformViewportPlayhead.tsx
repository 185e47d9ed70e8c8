// The waveform's playhead needle, placed in viewport pixels over the tier scroll element and moved
// by direct transform writes on playback frames, tier frames and paused time changes.
import { useEffect, useRef } from "react";
import { readPlaybackFractionalPx, readPlaybackRenderSnapshot, readTierViewportMetricsDuringScrollFrame, subscribeTierScrollFrame } from "../../services/waveform/viewport/tierScrollFrameCoordinator";
import { followDrivenPlayheadPx, isCenterFollowDriving, isEdgeFollowDriving, type WaveformPlaybackScrollFollowMode } from "../../services/waveform/playback/waveformPlaybackScrollFollow";
import type { WaveformPlayheadChromeMode } from "../../services/waveform/render/waveformPlayheadChrome";
import { playheadViewportLeftPx } from "../../services/waveform/viewport/waveformProjection";

export type WaveformViewportPlayheadProps = {
  durationSec: number;
  timelineWidthPx: number;
  tierEl: HTMLElement | null;
  isPlaying: boolean;
  isReady: boolean;
  currentTimeSec: number;
  readDisplay: () => number;
  subscribePlayheadFrame: (callback: (t: number) => void) => () => void;
  readFrameTime: () => number | null;
  chromeMode?: WaveformPlayheadChromeMode;
  followMode?: WaveformPlaybackScrollFollowMode;
};

export function resolvePlayheadViewportPx(o: {
  timeSec: number;
  scrollLeftPx: number;
  viewportWidthPx: number;
  timelineWidthPx: number;
  durationSec: number;
  isPlaying: boolean;
  followMode: WaveformPlaybackScrollFollowMode;
}): number {
  const snapshot = readPlaybackRenderSnapshot();
  if (snapshot) return snapshot.playheadViewportLeftPx;
  const driving = o.followMode === "center" ? isCenterFollowDriving() : isEdgeFollowDriving();
  if (o.isPlaying && driving)
    return followDrivenPlayheadPx({ mode: o.followMode, timeSec: o.timeSec, timelineWidthPx: o.timelineWidthPx, durationSec: o.durationSec, viewportWidthPx: o.viewportWidthPx });
  return playheadViewportLeftPx(o.timeSec, o.scrollLeftPx + readPlaybackFractionalPx(), o.timelineWidthPx, o.durationSec);
}

export function WaveformViewportPlayhead(props: WaveformViewportPlayheadProps) {
  const ref = useRef<HTMLDivElement>(null);
  const live = useRef(props);
  live.current = props;
  const lastText = useRef("");
  const visible = props.isReady && props.durationSec > 0 && props.timelineWidthPx > 0;

  // Writes the needle's translation for time t, only when its text changed.
  const write = useRef((t: number) => {
    const el = ref.current;
    const p = live.current;
    if (!el) return;
    const metrics = readTierViewportMetricsDuringScrollFrame();
    const px = resolvePlayheadViewportPx({
      timeSec: t,
      scrollLeftPx: metrics?.scrollLeftPx ?? p.tierEl?.scrollLeft ?? 0,
      viewportWidthPx: metrics?.viewportWidthPx ?? p.tierEl?.clientWidth ?? 0,
      timelineWidthPx: p.timelineWidthPx,
      durationSec: p.durationSec,
      isPlaying: p.isPlaying,
      followMode: p.followMode ?? "edge",
    });
    const text = `translateX(${px.toFixed(3)}px)`;
    if (text === lastText.current) return;
    lastText.current = text;
    el.style.transform = text;
  }).current;

  useEffect(() => {
    if (!visible) return;
    write(live.current.readDisplay());
    const offPlayback = live.current.subscribePlayheadFrame(write);
    const offTier = subscribeTierScrollFrame(() => write(live.current.readFrameTime() ?? live.current.readDisplay()));
    return () => {
      offPlayback();
      offTier();
    };
  }, [visible, write]);

  useEffect(() => {
    if (visible && !props.isPlaying) write(live.current.readDisplay());
  }, [visible, write, props.isPlaying, props.currentTimeSec, props.timelineWidthPx, props.durationSec, props.followMode]);

  if (!visible) return null;
  const className = props.chromeMode === "global" ? "waveform-viewport-playhead is-global-playhead" : "waveform-viewport-playhead";
  return <div ref={ref} className={className} aria-hidden="true" />;
}
