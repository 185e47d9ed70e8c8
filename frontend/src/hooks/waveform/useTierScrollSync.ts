// The tier scroll element owns horizontal scroll: wheel steps over the waveform, programmatic
// writes (fits, reveals, minimap, ruler), the centre time kept across zoom and viewport changes,
// and the follow-suppress deadline that user scrolls set for playback follow.
import { useCallback, useEffect, useLayoutEffect, useRef } from "react";
import { scrollPxCenterTimeInViewport, timelinePxToTime } from "../../services/waveform/viewport/waveformProjection";
import {
  clampTimelineScrollLeftPx,
  createProgrammaticWriteMarks,
  keepCentreScrollLeftPx,
  markProgrammaticWrite,
  scrollEventSuppressesFollow,
  USER_INTENT_FOLLOW_SUPPRESS_MS,
  WAVEFORM_SCROLL_SYNC_EPSILON_PX,
  wheelDeltaPx,
} from "../../services/waveform/viewport/waveformScrollSync";
import { scheduleTierScrollFrame } from "../../services/waveform/viewport/tierScrollFrameCoordinator";
import { waveformScrollProfileMaybeFlushBurst } from "../../services/waveform/viewport/waveformScrollProfile";

// A scroll burst ends this long after its last scroll event.
const SCROLL_BURST_MS = 120;

// Page-wide: playback follow does not move the view while the clock is before this deadline.
export const playbackFollowSuppressUntilRef = { current: 0 };
export const tierScrollWriteMarks = createProgrammaticWriteMarks();

export type TierScrollSyncInput = {
  tier: HTMLElement | null;
  timelineWidthPx: number;
  durationSec: number;
  viewportWidthPx: number;
  ready: boolean;
  fileId: string | null;
};

export type TierScrollSync = {
  setTierScrollPx: (px: number, options?: { timelineWidthPx?: number }) => void;
  centerTierAtClientX: (clientX: number) => void;
  centerTierAtTimeSec: (sec: number) => void;
  userScrubScroll: (px: number) => void;
  // Selection reveals and viewport fits: written at once, clamped with the width the target was computed for.
  revealSelectionScroll: (px: number, options?: { timelineWidthPx?: number }) => void;
};

// Playback follow and the seek snap write the scroll at once and mark it as the program's, so the
// scroll event it causes does not count as the user's. With a deferred layout commit (the default,
// the follow's frame writes) even a sub-pixel change is written.
export function playbackFollowScroll(tier: HTMLElement | null, px: number, options: { deferLayoutCommit?: boolean } = {}): void {
  if (!tier) return;
  const deferLayoutCommit = options.deferLayoutCommit ?? true;
  const epsilon = deferLayoutCommit ? 0 : WAVEFORM_SCROLL_SYNC_EPSILON_PX;
  if (Math.abs(tier.scrollLeft - px) <= epsilon) return;
  markProgrammaticWrite(tierScrollWriteMarks, performance.now(), deferLayoutCommit);
  tier.scrollLeft = px;
  scheduleTierScrollFrame();
}

const suppressFollow = (now: number) => {
  playbackFollowSuppressUntilRef.current = now + USER_INTENT_FOLLOW_SUPPRESS_MS;
};

export function useTierScrollSync(i: TierScrollSyncInput): TierScrollSync {
  const live = useRef(i);
  live.current = i;
  const previous = useRef({ timelineWidthPx: 0, viewportWidthPx: 0, fileId: null as string | null });

  const write = useCallback((px: number, timelineWidthPx?: number) => {
    const { tier, timelineWidthPx: current } = live.current;
    if (!tier) return;
    markProgrammaticWrite(tierScrollWriteMarks, performance.now());
    tier.scrollLeft = clampTimelineScrollLeftPx(px, timelineWidthPx ?? current, tier.clientWidth);
    scheduleTierScrollFrame();
  }, []);

  // Queued to the next frame (the latest wins), after a zoom change has been laid out.
  const queued = useRef<{ px: number; timelineWidthPx?: number } | null>(null);
  const setTierScrollPx = useCallback(
    (px: number, options: { timelineWidthPx?: number } = {}) => {
      markProgrammaticWrite(tierScrollWriteMarks, performance.now());
      const first = queued.current === null;
      queued.current = { px, timelineWidthPx: options.timelineWidthPx };
      if (!first) return;
      requestAnimationFrame(() => {
        const next = queued.current;
        queued.current = null;
        if (next) write(next.px, next.timelineWidthPx);
      });
    },
    [write],
  );
  const centerTierAtTimeSec = useCallback(
    (sec: number) => {
      const { tier, timelineWidthPx, durationSec } = live.current;
      if (!tier || !(durationSec > 0)) return;
      write(scrollPxCenterTimeInViewport(sec, timelineWidthPx, durationSec, tier.clientWidth));
      suppressFollow(performance.now());
    },
    [write],
  );
  const centerTierAtClientX = useCallback(
    (clientX: number) => {
      const { tier, timelineWidthPx, durationSec, ready } = live.current;
      if (!tier || !ready || !(durationSec > 0)) return;
      const x = clientX - tier.getBoundingClientRect().left + tier.scrollLeft;
      centerTierAtTimeSec(timelinePxToTime(x, timelineWidthPx, durationSec));
    },
    [centerTierAtTimeSec],
  );
  const userScrubScroll = useCallback(
    (px: number) => {
      write(px);
      suppressFollow(performance.now());
    },
    [write],
  );

  // The wheel pans the timeline; a vertical swipe too.
  useEffect(() => {
    const tier = i.tier;
    if (!tier || !i.ready) return;
    const onWheel = (e: WheelEvent) => {
      const delta = wheelDeltaPx(e);
      if (delta === 0) return;
      e.preventDefault();
      e.stopPropagation();
      const next = clampTimelineScrollLeftPx(tier.scrollLeft + delta, live.current.timelineWidthPx, tier.clientWidth);
      if (next === tier.scrollLeft) return;
      tier.scrollLeft = next;
      suppressFollow(performance.now());
      scheduleTierScrollFrame();
    };
    let burstEnd: ReturnType<typeof setTimeout> | null = null;
    const onScroll = () => {
      const now = performance.now();
      if (scrollEventSuppressesFollow(tierScrollWriteMarks, now)) suppressFollow(now);
      if (burstEnd !== null) clearTimeout(burstEnd);
      burstEnd = setTimeout(() => {
        burstEnd = null;
        waveformScrollProfileMaybeFlushBurst();
      }, SCROLL_BURST_MS);
    };
    tier.addEventListener("wheel", onWheel, { capture: true, passive: false });
    tier.addEventListener("scroll", onScroll);
    return () => {
      if (burstEnd !== null) clearTimeout(burstEnd);
      tier.removeEventListener("wheel", onWheel, { capture: true });
      tier.removeEventListener("scroll", onScroll);
    };
  }, [i.tier, i.ready]);

  // Zoom and viewport changes keep the centre time; another file starts where its restore puts it.
  useLayoutEffect(() => {
    const { tier, timelineWidthPx, viewportWidthPx, durationSec, fileId } = live.current;
    const prev = previous.current;
    previous.current = { timelineWidthPx, viewportWidthPx, fileId };
    if (!tier || prev.fileId !== fileId || !(durationSec > 0) || !(viewportWidthPx > 0)) return;
    const timelineChanged = prev.timelineWidthPx > 0 && timelineWidthPx > 0 && Math.abs(prev.timelineWidthPx - timelineWidthPx) > 0.5;
    const viewportChanged = prev.viewportWidthPx > 0 && Math.abs(prev.viewportWidthPx - viewportWidthPx) > 1;
    if (!timelineChanged && !viewportChanged) return;
    if (timelineChanged && performance.now() < tierScrollWriteMarks.programmaticUntil) return;
    tier.scrollLeft = keepCentreScrollLeftPx({
      scrollLeftPx: tier.scrollLeft,
      previousTimelineWidthPx: timelineChanged ? prev.timelineWidthPx : timelineWidthPx,
      timelineWidthPx,
      previousViewportWidthPx: prev.viewportWidthPx,
      viewportWidthPx,
      durationSec,
    });
    markProgrammaticWrite(tierScrollWriteMarks, performance.now());
    scheduleTierScrollFrame();
  }, [i.timelineWidthPx, i.viewportWidthPx, i.fileId, i.durationSec, i.tier]);

  const revealSelectionScroll = useCallback(
    (px: number, options: { timelineWidthPx?: number } = {}) => {
      queued.current = null;
      write(px, options.timelineWidthPx);
    },
    [write],
  );

  return { setTierScrollPx, centerTierAtClientX, centerTierAtTimeSec, userScrubScroll, revealSelectionScroll };
}
