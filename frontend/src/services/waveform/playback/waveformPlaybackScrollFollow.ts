// Where the tier scroll element should stand while audio plays: "center" keeps the playhead at the
// middle of the viewport, "edge" turns the page when the playhead nears an edge.
import type { PlaybackScrollFollow } from "../waveformPrefs";
import { scrollPxCenterTimeInViewport, timeToTimelinePx } from "../viewport/waveformProjection";

export type WaveformPlaybackScrollFollowMode = PlaybackScrollFollow;

export const WAVEFORM_EDGE_FOLLOW = { triggerHighFrac: 0.88, triggerLowFrac: 0.12, anchorFrac: 0.15 } as const;
// Media shorter than this never scrolls.
export const PLAYBACK_FOLLOW_MIN_DURATION_SEC = 0.5;

const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));

type TargetInput = { timeSec: number; timelineWidthPx: number; durationSec: number; viewportWidthPx: number };

export function resolveEdgeSeekAnchorScrollPx({ timeSec, timelineWidthPx, durationSec, viewportWidthPx }: TargetInput): number {
  const vw = Math.max(1, viewportWidthPx);
  const maxScroll = Math.max(0, Math.max(timelineWidthPx, 0) - vw);
  return clamp(timeToTimelinePx(timeSec, timelineWidthPx, durationSec) - WAVEFORM_EDGE_FOLLOW.anchorFrac * vw, 0, maxScroll);
}

// Where the needle stands while a follow mode drives the view: at the mode's anchor (the centre, or
// 0.15 of the viewport) unless the view cannot scroll that far (the start or end of the media, or a
// timeline narrower than the viewport); then over its real time.
export function followDrivenPlayheadPx(input: TargetInput & { mode: WaveformPlaybackScrollFollowMode }): number {
  const vw = Math.max(1, input.viewportWidthPx);
  const tw = Math.max(input.timelineWidthPx, 0);
  const anchorPx = input.mode === "center" ? vw / 2 : WAVEFORM_EDGE_FOLLOW.anchorFrac * vw;
  const timePx = timeToTimelinePx(input.timeSec, tw, input.durationSec);
  const wanted = timePx - anchorPx;
  const reachable = clamp(wanted, 0, Math.max(0, tw - vw));
  return reachable === wanted ? anchorPx : timePx - reachable;
}

export function resolvePlaybackScrollFollowTargetPx(input: TargetInput & { mode: WaveformPlaybackScrollFollowMode; currentScrollLeftPx: number }): number {
  const vw = Math.max(1, input.viewportWidthPx);
  const tw = Math.max(input.timelineWidthPx, 0);
  const maxScroll = Math.max(0, tw - vw);
  if (input.mode === "center") return scrollPxCenterTimeInViewport(input.timeSec, tw, input.durationSec, vw);
  const x = timeToTimelinePx(input.timeSec, tw, input.durationSec) - input.currentScrollLeftPx;
  if (x > WAVEFORM_EDGE_FOLLOW.triggerHighFrac * vw || x < WAVEFORM_EDGE_FOLLOW.triggerLowFrac * vw) return resolveEdgeSeekAnchorScrollPx(input);
  return clamp(input.currentScrollLeftPx, 0, maxScroll);
}

// An interactive seek in edge mode lands where the user clicked without moving the view.
export function shouldSkipInteractiveSeekViewportSnap({ suppressFollow, followMode }: { suppressFollow?: boolean; followMode: WaveformPlaybackScrollFollowMode }): boolean {
  return Boolean(suppressFollow) && followMode === "edge";
}

let centerDriving = false;
let edgeDriving = false;
export const setCenterFollowDriving = (on: boolean) => void (centerDriving = on);
export const setEdgeFollowDriving = (on: boolean) => void (edgeDriving = on);
export const isCenterFollowDriving = () => centerDriving;
export const isEdgeFollowDriving = () => edgeDriving;
export function clearPlaybackFollowDriving(): void {
  centerDriving = false;
  edgeDriving = false;
}
