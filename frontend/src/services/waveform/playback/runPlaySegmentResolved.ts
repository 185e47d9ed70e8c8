// Plays one segment with its end bound: seek (when needed) and play under the host's play gate,
// then arm the bound, unless a newer play, stop or pause came in meanwhile.
import { endMediaPlay, enqueueMediaOp, tryBeginMediaPlay } from "./mediaPlayGate";
import { resolveSegmentBoundArmAfterPlayStart } from "./segmentPlayBoundArm";
import type { SegmentPlaybackState } from "./segmentPlaybackState";
import type { SegmentPlayFromResolution } from "./transport/transportTypes";

export async function runPlaySegmentResolved(st: SegmentPlaybackState, idx: number, playFrom: SegmentPlayFromResolution, loop: boolean): Promise<void> {
  const { deps, fields: s } = st;
  const host = deps.getHost();
  const range = st.rangeAt(idx);
  if (!host || !deps.isReady() || !range) return;
  const gate = host.gateHost;
  if (!tryBeginMediaPlay(gate)) return;
  const gap = { pauseToPlayGapMs: host.isNative ? 0 : undefined };
  try {
    s.generation += 1;
    const gen = s.generation;
    s.playStartGeneration = gen;
    s.pauseInFlight = false;
    st.clearSegmentPlaybackBound({ preservePlayingChrome: true });
    st.setSelectedPlaying(true);
    await deps.applyGlobalRate();
    if (loop) st.setLoop(true);
    const clearStart = () => {
      if (s.playStartGeneration === gen) s.playStartGeneration = null;
    };

    const wasPlaying = host.isPlaying();
    const seekTo = playFrom.kind === "seek" ? playFrom.timeSec : null;
    const startAt = seekTo ?? deps.getDisplaySec();
    const arm = resolveSegmentBoundArmAfterPlayStart({ startAtSec: startAt, rangeStart: range.start, rangeEnd: range.end, generation: gen });
    // The engine is told the end this page stops at, so that a late stop never lets the next segment sound.
    const until = arm.bound ? range.end : undefined;
    if (seekTo !== null) await enqueueMediaOp(gate, "seek", () => deps.orderedSegmentSeek(seekTo), gap).catch(() => undefined);
    if (!wasPlaying) {
      try {
        await enqueueMediaOp(gate, "play", () => host.play(until), gap);
      } catch {
        clearStart();
        if (gen === s.generation) st.clearSegmentPlaybackBound();
        return;
      }
    } else {
      // Already playing: only the end changes, after the seek.
      await enqueueMediaOp(gate, "hold", () => host.hold(until ?? null), gap).catch(() => undefined);
    }
    if (gen !== s.generation) {
      clearStart();
      if (host.isPlaying()) st.pauseHost(host);
      return;
    }
    if (!host.isPlaying()) {
      clearStart();
      st.clearSegmentPlaybackBound();
      return;
    }
    s.engineHoldSec = until ?? null;
    s.bound = arm.bound;
    s.unboundedSelectedGeneration = arm.unboundedGeneration;
    st.setSelectedPlaying(true);
    st.armSegmentPlaybackSession(idx);
    clearStart();
  } finally {
    endMediaPlay(gate);
  }
}
