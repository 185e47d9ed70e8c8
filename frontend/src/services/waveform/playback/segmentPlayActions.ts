// The play actions of the segment playback surface: play a segment, the segment play button's
// toggle, the loop toggle and the loop replay after a pause or finish.
import { resolveLoopTogglePlayOptions, shouldPlayThisSegmentInsteadOfPause } from "./segmentPlayBoundArm";
import type { SegmentPlaybackState } from "./segmentPlaybackState";
import { runPlaySegmentResolved } from "./runPlaySegmentResolved";
import { resolveSegmentPlayFrom } from "./transport/resolveTransportTargetTime";
import { resolveStickySegmentSpaceFromSec } from "./segmentResumeFromSec";

// The display this close before the end still replays the loop.
const LOOP_REPLAY_END_SLACK_SEC = 0.04;

export function createSegmentPlayActions(st: SegmentPlaybackState) {
  const { deps, fields: s } = st;
  const display = () => {
    const t = deps.getDisplaySec();
    return Number.isFinite(t) ? t : 0;
  };

  async function playSegmentAtIndex(idx: number, options: { fromSec?: number; loop?: boolean } = {}): Promise<void> {
    const range = st.rangeAt(idx);
    if (!range) return;
    const from = st.consumeSegmentResumeFromSec(idx, options.fromSec);
    const playFrom = resolveSegmentPlayFrom({ segment: range, fromSec: from, displaySec: display(), authoritySec: st.authoritySec() });
    await runPlaySegmentResolved(st, idx, playFrom, Boolean(options.loop));
  }

  const stickyFrom = (idx: number) => {
    const range = st.rangeAt(idx);
    return range ? resolveStickySegmentSpaceFromSec({ segment: range, displaySec: deps.getDisplaySec(), authoritySec: st.authoritySec() }) : undefined;
  };

  async function toggleSelectedWaveformPlayImpl(): Promise<void> {
    const host = deps.getHost();
    if (!host || !deps.isReady()) return;
    const idx = deps.getSelectedIdx();
    const range = st.rangeAt(idx);
    if (host.isPlaying()) {
      const playInstead = shouldPlayThisSegmentInsteadOfPause({
        endStopInFlight: s.boundStopInFlight,
        bound: s.bound,
        range,
        generation: s.generation,
        unboundedSelectedGeneration: s.unboundedSelectedGeneration,
      });
      if (playInstead) {
        if (range) await playSegmentAtIndex(idx, { fromSec: stickyFrom(idx) });
      } else st.pauseSelectedSegment(idx);
      return;
    }
    if (idx >= 0 && range) await playSegmentAtIndex(idx);
  }

  async function handleToggleSelectedWaveformLoop(): Promise<void> {
    const host = deps.getHost();
    if (!host || !deps.isReady()) return;
    if (s.loop) {
      st.setLoop(false);
      st.cancelSegmentPlaybackBound();
      st.pauseHost(host);
      return;
    }
    const idx = deps.getSelectedIdx();
    const range = st.rangeAt(idx);
    if (!range) return;
    st.setLoop(true);
    if (idx < 0) return;
    await playSegmentAtIndex(idx, resolveLoopTogglePlayOptions({ playheadSec: display(), rangeStart: range.start, rangeEnd: range.end }));
  }

  let replayScheduled = false;
  // Called on every pause and finish of the media.
  function loopReplayAfterStop(): void {
    const host = deps.getHost();
    if (replayScheduled || !s.loop || !deps.isReady() || !host) return;
    const idx = deps.getSelectedIdx();
    const range = st.rangeAt(idx);
    if (!range || idx < 0) return;
    const t = display();
    if (!(range.start <= t && t + LOOP_REPLAY_END_SLACK_SEC >= range.end)) return;
    replayScheduled = true;
    deps.nextFrame(() => {
      replayScheduled = false;
      if (s.loop && !host.isPlaying()) void playSegmentAtIndex(idx, { fromSec: range.start, loop: true });
    });
  }

  return { playSegmentAtIndex, toggleSelectedWaveformPlayImpl, handleToggleSelectedWaveformLoop, loopReplayAfterStop, stickyFrom };
}

export type SegmentPlayActions = ReturnType<typeof createSegmentPlayActions>;
