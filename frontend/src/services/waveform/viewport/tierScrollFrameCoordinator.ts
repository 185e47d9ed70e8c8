// The page's viewport frame coordinator: every scroll- and playback-driven repaint of the waveform
// pane runs in one animation frame, playback subscribers first by priority, then tier subscribers.
import {
  isWaveformScrollProfileEnabled,
  waveformScrollProfileAudioScheduleCall,
  waveformScrollProfileBeginBurst,
  waveformScrollProfilePlaybackFrame,
  waveformScrollProfileTierSubscribers,
} from "./waveformScrollProfile";

export type ViewportMetricsSnapshot = { scrollLeftPx: number; viewportWidthPx: number };
export type PlaybackRenderSnapshot = {
  timeSec: number;
  scrollLeftPx: number;
  fractionalPx: number;
  centerFollowDriving: boolean;
  edgeFollowDriving: boolean;
  playheadViewportLeftPx: number;
};

type PlaybackSubscriber = { callback: (timeSec: number) => void; priority: number };

export type FrameClock = {
  requestFrame: (run: () => void) => number;
  cancelFrame: (handle: number) => void;
  now: () => number;
};

// Frames with an unchanged scroll position this close together are skipped unless forced.
const SCROLL_COALESCE_MS = 12;

const browserClock: FrameClock = {
  requestFrame: (run) => window.requestAnimationFrame(() => run()),
  cancelFrame: (handle) => window.cancelAnimationFrame(handle),
  now: () => performance.now(),
};

export function createTierScrollFrameCoordinator(clock: FrameClock = browserClock) {
  const tierSubscribers = new Set<() => void>();
  let playbackSubscribers: PlaybackSubscriber[] = [];
  let requested: number | null = null;
  let running = false;
  let lastScrollLeftPx: number | null = null;
  let lastFrameAt = Number.NEGATIVE_INFINITY;
  let force = false;
  let pendingPlaybackTime: number | null = null;
  let pendingScheduledAt = 0;
  let exposedPlaybackTime: number | null = null;
  let fractionalPx = 0;
  let renderSnapshot: PlaybackRenderSnapshot | null = null;
  let snapshot: ViewportMetricsSnapshot | null = null;
  let supplier: (() => ViewportMetricsSnapshot | null) | null = null;

  const takeSnapshot = () => (supplier ? supplier() : null);

  function endFrame(): void {
    exposedPlaybackTime = null;
    snapshot = null;
    running = false;
    renderSnapshot = null;
  }

  function runFrame(): void {
    if (running) return;
    requested = null;
    running = true;
    snapshot = takeSnapshot();
    const forced = force;
    force = false;
    const now = clock.now();
    const scroll = snapshot?.scrollLeftPx;
    const sameScroll = scroll !== undefined && Number.isFinite(scroll) && scroll === lastScrollLeftPx;
    if (!forced && pendingPlaybackTime === null && sameScroll && now - lastFrameAt < SCROLL_COALESCE_MS) {
      snapshot = null;
      running = false;
      return;
    }
    lastScrollLeftPx = scroll ?? null;
    lastFrameAt = now;
    waveformScrollProfileBeginBurst(now);
    const profiling = isWaveformScrollProfileEnabled();
    try {
      if (pendingPlaybackTime !== null) {
        const subStart = profiling ? clock.now() : 0;
        const time = pendingPlaybackTime;
        exposedPlaybackTime = time;
        let refreshed = false;
        for (const sub of [...playbackSubscribers]) {
          if (!refreshed && sub.priority > 0) {
            snapshot = takeSnapshot();
            refreshed = true;
          }
          sub.callback(time);
        }
        snapshot = takeSnapshot();
        pendingPlaybackTime = null;
        if (profiling) waveformScrollProfilePlaybackFrame(subStart - pendingScheduledAt, clock.now() - subStart);
      }
      exposedPlaybackTime = null;
      const tierStart = profiling ? clock.now() : 0;
      for (const sub of [...tierSubscribers]) sub();
      if (profiling) waveformScrollProfileTierSubscribers(clock.now() - tierStart);
    } finally {
      endFrame();
    }
  }

  function scheduleTierScrollFrame(): void {
    if (requested !== null) return;
    requested = clock.requestFrame(runFrame);
  }

  return {
    scheduleTierScrollFrame,
    subscribeTierScrollFrame(callback: () => void): () => void {
      const own = () => callback();
      tierSubscribers.add(own);
      return () => void tierSubscribers.delete(own);
    },
    subscribePlaybackFrame(callback: (timeSec: number) => void, priority = 1): () => void {
      const entry = { callback, priority };
      const at = playbackSubscribers.findIndex((s) => s.priority > priority);
      playbackSubscribers = at < 0 ? [...playbackSubscribers, entry] : [...playbackSubscribers.slice(0, at), entry, ...playbackSubscribers.slice(at)];
      return () => {
        playbackSubscribers = playbackSubscribers.filter((s) => s !== entry);
      };
    },
    schedulePlaybackViewportFrame(timeSec: number): void {
      waveformScrollProfileAudioScheduleCall();
      if (pendingPlaybackTime === null) pendingScheduledAt = clock.now();
      pendingPlaybackTime = timeSec;
      scheduleTierScrollFrame();
    },
    readPlaybackTimeDuringViewportFrame: (): number | null => exposedPlaybackTime,
    requestWaveformSegmentBandPaint(options: { force?: boolean } = {}): void {
      if (options.force) force = true;
      scheduleTierScrollFrame();
    },
    flushTierScrollFrame(options: { force?: boolean } = {}): void {
      if (running) return;
      if (requested !== null) {
        clock.cancelFrame(requested);
        requested = null;
      }
      if (options.force) force = true;
      runFrame();
    },
    isTierScrollFrameActive: () => running,
    registerTierScrollFrameMetricsSupplier(next: (() => ViewportMetricsSnapshot | null) | null): void {
      supplier = next;
    },
    readTierViewportMetricsDuringScrollFrame: (): ViewportMetricsSnapshot | null => snapshot,
    setPlaybackFractionalPx(px: number): void {
      fractionalPx = Number.isFinite(px) ? px : 0;
    },
    readPlaybackFractionalPx: () => fractionalPx,
    writePlaybackRenderSnapshot(next: PlaybackRenderSnapshot | null): void {
      renderSnapshot = next;
    },
    readPlaybackRenderSnapshot: (): PlaybackRenderSnapshot | null => renderSnapshot,
  };
}

export type TierScrollFrameCoordinator = ReturnType<typeof createTierScrollFrameCoordinator>;

const page = createTierScrollFrameCoordinator();

export const {
  scheduleTierScrollFrame,
  subscribeTierScrollFrame,
  subscribePlaybackFrame,
  schedulePlaybackViewportFrame,
  readPlaybackTimeDuringViewportFrame,
  requestWaveformSegmentBandPaint,
  flushTierScrollFrame,
  isTierScrollFrameActive,
  registerTierScrollFrameMetricsSupplier,
  readTierViewportMetricsDuringScrollFrame,
  setPlaybackFractionalPx,
  readPlaybackFractionalPx,
  writePlaybackRenderSnapshot,
  readPlaybackRenderSnapshot,
} = page;
