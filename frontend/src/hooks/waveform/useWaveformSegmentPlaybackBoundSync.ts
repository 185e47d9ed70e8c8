// Runs the frozen skip, the end bound and the Stop-look rule on every playback frame and on every
// time update, play, pause and finish of the loaded transport (re-bound when it changes).
import { useEffect, useMemo, type MutableRefObject } from "react";
import { createSegmentPlaybackBoundSync } from "../../services/waveform/playback/segmentPlaybackBoundSync";
import type { SegmentPlayActions } from "../../services/waveform/playback/segmentPlayActions";
import type { SegmentPlaybackState } from "../../services/waveform/playback/segmentPlaybackState";
import type { PlaybackTransport } from "../../services/waveform/playback/transport/nativeAudioPlaybackTransport";

export function useWaveformSegmentPlaybackBoundSync(args: {
  state: SegmentPlaybackState;
  actions: SegmentPlayActions;
  subscribePlayheadFrame: (callback: (t: number) => void) => () => void;
  transportRef: MutableRefObject<PlaybackTransport | null>;
  transportEpoch: number;
}) {
  const { state, actions, subscribePlayheadFrame, transportRef, transportEpoch } = args;
  const sync = useMemo(() => createSegmentPlaybackBoundSync(state), [state]);

  useEffect(() => subscribePlayheadFrame((t) => sync.tick(t)), [subscribePlayheadFrame, sync]);

  useEffect(() => {
    const transport = transportRef.current;
    if (!transport) return;
    const stopped = () => {
      sync.tick();
      sync.syncSelectedSegmentPlayingUi();
      actions.loopReplayAfterStop();
    };
    sync.syncSelectedSegmentPlayingUi();
    return transport.subscribe({
      onTimeUpdate: () => sync.tick(),
      onPlay: () => {
        sync.tick();
        sync.syncSelectedSegmentPlayingUi();
      },
      onPause: stopped,
      onFinish: stopped,
    });
  }, [transportRef, transportEpoch, sync, actions]);

  return sync;
}
