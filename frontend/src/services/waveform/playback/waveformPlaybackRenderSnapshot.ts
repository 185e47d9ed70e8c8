// The per-frame geometry of playback follow (scroll write, fractional offset, driving flags and the
// playhead's viewport position) and its commit into the frame coordinator.
import type { PlaybackRenderSnapshot } from "../viewport/tierScrollFrameCoordinator";
import { setPlaybackFractionalPx, writePlaybackRenderSnapshot } from "../viewport/tierScrollFrameCoordinator";
import { followDrivenPlayheadPx, resolvePlaybackScrollFollowTargetPx, setCenterFollowDriving, setEdgeFollowDriving, type WaveformPlaybackScrollFollowMode } from "./waveformPlaybackScrollFollow";
import { CENTER_FOLLOW_RECONCILE_PX, PLAYBACK_SUBPIXEL_ENABLED, roundHalfUp, SUBPIXEL_DEBUG_AMPLIFY } from "./waveformPlaybackSubpixel";
import { playheadViewportLeftPx } from "../viewport/waveformProjection";

export type PlaybackFollowGeometry = {
  scrollWritePx: number | null;
  fractionalPx: number;
  centerFollowDriving: boolean;
  edgeFollowDriving: boolean;
  snapshot: PlaybackRenderSnapshot;
};

// Edge page drives reconcile after this share of the viewport (and at least the centre distance).
const EDGE_RECONCILE_VIEWPORT_FRAC = 0.85;
const EDGE_PAGE_DRIVE_MIN_PX = 0.5;

export function calculatePlaybackFollowGeometry(input: {
  followMode: WaveformPlaybackScrollFollowMode;
  timeSec: number;
  timelineWidthPx: number;
  durationSec: number;
  viewportWidthPx: number;
  currentScrollLeftPx: number;
  currentFractionalPx: number;
  subpixelFollow: boolean;
  subpixelEnabled?: boolean;
}): PlaybackFollowGeometry {
  const enabled = input.subpixelEnabled ?? PLAYBACK_SUBPIXEL_ENABLED;
  const t = Math.min(Math.max(0, input.timeSec), Math.max(0, input.durationSec));
  const vw = Math.max(1, input.viewportWidthPx);
  const current = input.currentScrollLeftPx;
  const edge = input.followMode === "edge";
  const target = resolvePlaybackScrollFollowTargetPx({ mode: input.followMode, timeSec: t, timelineWidthPx: input.timelineWidthPx, durationSec: input.durationSec, viewportWidthPx: vw, currentScrollLeftPx: current });
  const edgePageDrive = edge && Math.abs(target - current) > EDGE_PAGE_DRIVE_MIN_PX;
  let write: number | null = null;
  let fractional = 0;
  let centerDriving = false;
  let edgeDriving = false;
  if (enabled && input.subpixelFollow && (!edge || edgePageDrive)) {
    if (edge) edgeDriving = true;
    else centerDriving = true;
    const offset = target - current;
    const reconcile = edge ? Math.max(CENTER_FOLLOW_RECONCILE_PX, EDGE_RECONCILE_VIEWPORT_FRAC * vw) : CENTER_FOLLOW_RECONCILE_PX;
    if (Math.abs(offset) >= reconcile) {
      write = roundHalfUp(target);
      fractional = (target - write) * SUBPIXEL_DEBUG_AMPLIFY;
    } else fractional = offset * SUBPIXEL_DEBUG_AMPLIFY;
  } else if (enabled && input.subpixelFollow && edge) {
    if (input.currentFractionalPx !== 0) write = roundHalfUp(current + input.currentFractionalPx);
  } else {
    const scrollTarget = !edge && enabled ? roundHalfUp(target) : target;
    if (Math.abs(scrollTarget - current) > (edge ? EDGE_PAGE_DRIVE_MIN_PX : 0)) write = scrollTarget;
  }
  const committed = write ?? current;
  let playheadPx: number;
  if ((centerDriving || edgeDriving) && input.subpixelFollow)
    playheadPx = followDrivenPlayheadPx({ mode: input.followMode, timeSec: t, timelineWidthPx: input.timelineWidthPx, durationSec: input.durationSec, viewportWidthPx: vw });
  else playheadPx = playheadViewportLeftPx(t, committed + fractional, input.timelineWidthPx, input.durationSec);
  return {
    scrollWritePx: write,
    fractionalPx: fractional,
    centerFollowDriving: centerDriving,
    edgeFollowDriving: edgeDriving,
    snapshot: { timeSec: t, scrollLeftPx: committed, fractionalPx: fractional, centerFollowDriving: centerDriving, edgeFollowDriving: edgeDriving, playheadViewportLeftPx: playheadPx },
  };
}

export function commitPlaybackFollowGeometry({
  geometry,
  playbackFollowScroll,
  deferLayoutCommit,
  writeSnapshot,
}: {
  geometry: PlaybackFollowGeometry;
  playbackFollowScroll: (px: number, options?: { deferLayoutCommit?: boolean }) => void;
  deferLayoutCommit?: boolean;
  writeSnapshot: boolean;
}): void {
  writePlaybackRenderSnapshot(writeSnapshot ? geometry.snapshot : null);
  setCenterFollowDriving(geometry.centerFollowDriving);
  setEdgeFollowDriving(!geometry.centerFollowDriving && geometry.edgeFollowDriving);
  if (geometry.scrollWritePx !== null) playbackFollowScroll(geometry.scrollWritePx, deferLayoutCommit === undefined ? undefined : { deferLayoutCommit });
  setPlaybackFractionalPx(geometry.fractionalPx);
}
