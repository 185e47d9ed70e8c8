// The visual playhead clock as a hook: an animation loop while playing that feeds the engine's
// display time into the clock and publishes it through the playback frame bus.
import { useCallback, useEffect, useMemo, useRef } from "react";
import { schedulePlaybackViewportFrame, subscribePlaybackFrame } from "../../services/waveform/viewport/tierScrollFrameCoordinator";
import { createVisualPlayheadClock, resolveDisplayPlayheadTimeSec } from "../../services/waveform/playback/waveformDisplayPlayhead";
import { isWaveformScrollProfileEnabled, waveformScrollProfileAudioProcess } from "../../services/waveform/viewport/waveformScrollProfile";

export const PLAYHEAD_FRAME_PRIORITY_SCROLL = 0;
export const PLAYHEAD_FRAME_PRIORITY_PLAYHEAD = 1;

export function useWaveformVisualPlayheadClock(
  isPlaying: boolean,
  isReady: boolean,
  durationSec: number,
  currentTimeSec: number,
  getEngineDisplayTimeSec: () => number,
  getRawMediaIsPlaying: () => boolean,
) {
  const live = useRef({ isPlaying, isReady, durationSec, getEngineDisplayTimeSec, getRawMediaIsPlaying });
  live.current = { isPlaying, isReady, durationSec, getEngineDisplayTimeSec, getRawMediaIsPlaying };
  const clock = useMemo(() => createVisualPlayheadClock({ now: () => performance.now(), scheduleFrame: schedulePlaybackViewportFrame }), []);
  const visualTimeRef = useRef(0);

  const apply = useCallback(
    (t: number, schedule: boolean) => {
      const l = live.current;
      clock.apply(t, { playing: l.isPlaying && l.getRawMediaIsPlaying(), durationSec: l.durationSec, schedule });
      visualTimeRef.current = clock.read();
    },
    [clock],
  );

  useEffect(() => {
    if (!isPlaying || !isReady) return;
    let handle = 0;
    let stopped = false;
    let lastTickMs: number | null = null;
    apply(live.current.getEngineDisplayTimeSec(), true);
    const step = () => {
      if (stopped) return;
      const l = live.current;
      const profiling = isWaveformScrollProfileEnabled();
      const t0 = profiling ? performance.now() : 0;
      apply(l.getEngineDisplayTimeSec(), true);
      if (profiling) {
        waveformScrollProfileAudioProcess(lastTickMs === null ? null : t0 - lastTickMs, performance.now() - t0);
        lastTickMs = t0;
      }
      if (!l.getRawMediaIsPlaying()) return;
      handle = window.requestAnimationFrame(step);
    };
    handle = window.requestAnimationFrame(step);
    return () => {
      stopped = true;
      window.cancelAnimationFrame(handle);
    };
  }, [isPlaying, isReady, apply]);

  useEffect(() => {
    clock.followPaused({ isReady, isPlaying, currentTimeSec, durationSec });
    visualTimeRef.current = clock.read();
    if (isReady && !isPlaying) schedulePlaybackViewportFrame(clock.read());
  }, [clock, currentTimeSec, isPlaying, isReady, durationSec]);

  const guard = <A extends unknown[]>(fn: (...a: A) => void) => (...a: A) => {
    if (!live.current.isReady) return;
    fn(...a);
    visualTimeRef.current = clock.read();
  };

  return useMemo(
    () => ({
      visualTimeRef,
      getVisualPlayheadTimeSec: () => clock.read(),
      getDisplayPlayheadTimeSec: () =>
        resolveDisplayPlayheadTimeSec({ isReady: live.current.isReady, engineDisplaySec: live.current.getEngineDisplayTimeSec(), visualSec: clock.read() }),
      subscribePlayheadFrame: (callback: (t: number) => void, priority = PLAYHEAD_FRAME_PRIORITY_PLAYHEAD) => subscribePlaybackFrame(callback, priority),
      syncDisplayPlayheadAfterSeek: guard((t: number) => clock.pin(t, live.current.durationSec)),
      beginVisualSeek: guard((t: number, o: { deferViewportFrame?: boolean } = {}) => clock.beginVisualSeek(t, live.current.durationSec, o)),
      endVisualSeek: guard((t: number) => clock.endVisualSeek(t, live.current.durationSec)),
      onWidgetAudioprocess: guard((t: number) => apply(t, !live.current.isPlaying)),
    }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [clock, apply],
  );
}

export type WaveformVisualPlayheadClock = ReturnType<typeof useWaveformVisualPlayheadClock>;
