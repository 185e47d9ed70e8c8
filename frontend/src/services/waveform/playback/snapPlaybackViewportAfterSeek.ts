// The landing of the view after a seek: centred on the target in centre mode, the target at the
// edge anchor in edge mode; any fractional continuity from before the seek is dropped.
import { flushTierScrollFrame, schedulePlaybackViewportFrame, setPlaybackFractionalPx, writePlaybackRenderSnapshot } from "../viewport/tierScrollFrameCoordinator";
import {
  clearPlaybackFollowDriving,
  PLAYBACK_FOLLOW_MIN_DURATION_SEC,
  resolveEdgeSeekAnchorScrollPx,
  setCenterFollowDriving,
  setEdgeFollowDriving,
  followDrivenPlayheadPx,
  type WaveformPlaybackScrollFollowMode,
} from "./waveformPlaybackScrollFollow";
import { roundHalfUp } from "./waveformPlaybackSubpixel";
import { scrollPxCenterTimeInViewport } from "../viewport/waveformProjection";

export function snapPlaybackViewportAfterSeek(args: {
  timeSec: number;
  followMode: WaveformPlaybackScrollFollowMode;
  timelineWidthPx: number;
  durationSec: number;
  tierScrollEl: HTMLElement | null;
  playbackFollowScroll: (px: number, options?: { deferLayoutCommit?: boolean }) => void;
  suppressUntilRef?: { current: number };
  suppressMs?: number;
  now?: () => number;
}): void {
  const { timeSec: t, tierScrollEl: el, timelineWidthPx: width, durationSec } = args;
  if (!el || durationSec < PLAYBACK_FOLLOW_MIN_DURATION_SEC || !(width > 0)) {
    clearPlaybackFollowDriving();
    setPlaybackFractionalPx(0);
    flushTierScrollFrame({ force: true });
    return;
  }
  const vw = el.clientWidth;
  if (!(vw > 0)) return;
  if (args.followMode === "center") {
    const target = scrollPxCenterTimeInViewport(t, width, durationSec, vw);
    const written = roundHalfUp(target);
    args.playbackFollowScroll(written, { deferLayoutCommit: false });
    setPlaybackFractionalPx(target - written);
    setCenterFollowDriving(true);
    setEdgeFollowDriving(false);
    writePlaybackRenderSnapshot({ timeSec: t, scrollLeftPx: written, fractionalPx: target - written, centerFollowDriving: true, edgeFollowDriving: false, playheadViewportLeftPx: followDrivenPlayheadPx({ mode: "center", timeSec: t, timelineWidthPx: width, durationSec, viewportWidthPx: vw }) });
  } else {
    const written = roundHalfUp(resolveEdgeSeekAnchorScrollPx({ timeSec: t, timelineWidthPx: width, durationSec, viewportWidthPx: vw }));
    args.playbackFollowScroll(written, { deferLayoutCommit: false });
    setPlaybackFractionalPx(0);
    clearPlaybackFollowDriving();
    writePlaybackRenderSnapshot({ timeSec: t, scrollLeftPx: written, fractionalPx: 0, centerFollowDriving: false, edgeFollowDriving: false, playheadViewportLeftPx: followDrivenPlayheadPx({ mode: "edge", timeSec: t, timelineWidthPx: width, durationSec, viewportWidthPx: vw }) });
  }
  if (args.suppressUntilRef && args.suppressMs && args.suppressMs > 0) {
    const now = (args.now ?? (() => performance.now()))();
    args.suppressUntilRef.current = Math.max(args.suppressUntilRef.current, now + args.suppressMs);
  }
  schedulePlaybackViewportFrame(t);
  flushTierScrollFrame({ force: true });
}
