// Decided on every playback tick: the jump over frozen segments during continuous play, the stop
// at a scoped segment's end, and whether the selected segment shows its Stop look.
import { enqueueMediaOp, noteMediaPaused, runGatedMediaPause } from "./mediaPlayGate";
import { resolveFrozenPlaybackSkipTargetSec } from "./frozenPlaybackSkip";
import { armSegmentPlaybackSession, isActiveSegmentPlaybackBound, SEGMENT_BOUND_ARM_LEAD_SEC, SEGMENT_PLAYBACK_END_EPSILON_SEC } from "./segmentPlaybackBound";
import type { SegmentPlaybackState } from "./segmentPlaybackState";

// An armed bound this far before its end needs no further look.
const BOUND_FAST_PATH_SEC = 0.1;

export function createSegmentPlaybackBoundSync(st: SegmentPlaybackState) {
  const { deps, fields: s } = st;
  let frozenSkipInFlight = false;
  const timeOr = (t?: number) => (t !== undefined && Number.isFinite(t) ? t : deps.getDisplaySec());

  function skipFrozen(t?: number): void {
    const host = deps.getHost();
    if (frozenSkipInFlight || s.globalPlayGeneration !== s.generation || isActiveSegmentPlaybackBound(s.bound, s.generation)) return;
    if (!deps.isReady() || !host?.isPlaying()) return;
    const target = resolveFrozenPlaybackSkipTargetSec(timeOr(t), deps.getSegments());
    if (target === null) return;
    frozenSkipInFlight = true;
    void host
      .setTime(target)
      .catch(() => undefined)
      .then(() => {
        deps.pinDisplay(target);
        deps.commitCurrentTime(target);
        frozenSkipInFlight = false;
      });
  }

  function enforceSegmentPlaybackBound(t?: number): void {
    const host = deps.getHost();
    if (s.boundStopInFlight || !host || !deps.isReady() || !isActiveSegmentPlaybackBound(s.bound, s.generation) || !host.isPlaying()) return;
    const bound = s.bound;
    // The stop follows the audio: a display ahead of the engine would cut the segment's end off.
    const current = Math.min(timeOr(t), host.getEngineTime());
    if (bound.armed && current < bound.endSec - BOUND_FAST_PATH_SEC) return;
    if (!armSegmentPlaybackSession(bound, current)) return;
    if (current < bound.endSec - SEGMENT_PLAYBACK_END_EPSILON_SEC) return;
    s.boundStopInFlight = true;
    const loopAtStop = s.loop;
    s.generation += 1;
    const stopGeneration = s.generation;
    const latch = bound.endSec;
    void runGatedMediaPause(host.gateHost, () => host.pause(), { pauseToPlayGapMs: host.isNative ? 0 : undefined })
      .catch(() => undefined)
      .then(() => {
        s.boundStopInFlight = false;
        noteMediaPaused(host.gateHost);
        if (deps.getHost()?.gateHost !== host.gateHost || s.generation !== stopGeneration) return;
        if (loopAtStop && s.loop) return;
        s.autoStoppedIdx = s.session?.kind === "segment" ? s.session.idx : deps.getSelectedIdx();
        s.bound = null;
        st.setSelectedPlaying(false);
        deps.pinDisplay(latch);
        deps.commitCurrentTime(latch);
      });
  }

  function syncSelectedSegmentPlayingUi(t?: number): void {
    const host = deps.getHost();
    if (!host || !deps.isReady()) return st.setSelectedPlaying(false);
    if (s.pauseInFlight) {
      st.setSelectedPlaying(false);
      if (!host.isPlaying()) {
        s.pauseInFlight = false;
        s.bound = null;
      }
      return;
    }
    if (s.playStartGeneration !== null) return st.setSelectedPlaying(true);
    if (!host.isPlaying()) {
      if (s.loop && s.selectedPlaying) return;
      s.bound = null;
      return st.setSelectedPlaying(false);
    }
    if (s.boundStopInFlight) return;
    const range = st.rangeAt(deps.getSelectedIdx());
    if (!range) {
      s.bound = null;
      return st.setSelectedPlaying(false);
    }
    const time = timeOr(t);
    const inside = time >= range.start && time < range.end;
    if (inside) {
      if (s.globalPlayGeneration === s.generation) {
        s.bound = null;
        return st.setSelectedPlaying(false);
      }
      const matches = isActiveSegmentPlaybackBound(s.bound, s.generation) && s.bound.startSec === range.start && s.bound.endSec === range.end;
      if (!matches) {
        s.generation += 1;
        s.bound = { startSec: range.start, endSec: range.end, generation: s.generation, armed: time < range.end - SEGMENT_BOUND_ARM_LEAD_SEC };
      }
      return st.setSelectedPlaying(true);
    }
    if (isActiveSegmentPlaybackBound(s.bound, s.generation) && time >= s.bound.endSec) return;
    s.bound = null;
    if (s.unboundedSelectedGeneration === s.generation && host.isPlaying()) return st.setSelectedPlaying(true);
    s.unboundedSelectedGeneration = null;
    st.setSelectedPlaying(false);
  }

  // The engine sounds nothing past the end a segment's play named; once this page lets the play go
  // on past it (another segment selected, the segment's end moved), the engine is told so, behind
  // any pause already queued, and never while a stop is on its way.
  function syncEngineHold(): void {
    const host = deps.getHost();
    if (!host?.isPlaying()) {
      s.engineHoldSec = null;
      return;
    }
    if (s.engineHoldSec === null || s.boundStopInFlight || s.pauseInFlight) return;
    const want = isActiveSegmentPlaybackBound(s.bound, s.generation) ? s.bound.endSec : null;
    if (want === s.engineHoldSec) return;
    s.engineHoldSec = want;
    void enqueueMediaOp(host.gateHost, "hold", () => host.hold(want), { pauseToPlayGapMs: host.isNative ? 0 : undefined }).catch(() => undefined);
  }

  // One playback tick: the frozen skip, the end bound, the Stop look and the engine's end, in this order.
  function tick(t?: number): void {
    skipFrozen(t);
    enforceSegmentPlaybackBound(t);
    syncSelectedSegmentPlayingUi(t);
    syncEngineHold();
  }

  return { enforceSegmentPlaybackBound, syncSelectedSegmentPlayingUi, skipFrozen, tick };
}
