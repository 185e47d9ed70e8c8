// The segment playback surface of the project waveform: one segment playback state with its play
// actions, re-rendering on its flags, dropping markers and the loop when the selection changes,
// and answering the transcript editor's split and merge through the structure bridge.
import { useEffect, useMemo, useReducer, useRef } from "react";
import { transcriptProjectionStore } from "../../services/editor/transcriptEditorRegistry";
import { registerSegmentStructurePlaybackBridge } from "../../services/waveform/playback/segmentStructurePlaybackBridge";
import { createSegmentPlayActions } from "../../services/waveform/playback/segmentPlayActions";
import { createSegmentPlaybackState, type SegmentPlaybackDeps } from "../../services/waveform/playback/segmentPlaybackState";

export function useWaveformSegmentPlaybackControls(deps: SegmentPlaybackDeps, onSelectionSettled: () => void) {
  const live = useRef(deps);
  live.current = deps;
  const state = useMemo(
    () =>
      createSegmentPlaybackState({
        getHost: () => live.current.getHost(),
        isReady: () => live.current.isReady(),
        getSegments: () => live.current.getSegments(),
        setSegments: (next) => live.current.setSegments?.(next),
        getSelectedIdx: () => live.current.getSelectedIdx(),
        getDisplaySec: () => live.current.getDisplaySec(),
        pinDisplay: (t) => live.current.pinDisplay(t),
        commitCurrentTime: (t) => live.current.commitCurrentTime(t),
        applyGlobalRate: () => live.current.applyGlobalRate(),
        orderedSegmentSeek: (t) => live.current.orderedSegmentSeek(t),
        nextFrame: (run) => live.current.nextFrame(run),
      }),
    [],
  );
  const actions = useMemo(() => createSegmentPlayActions(state), [state]);
  const [, rerender] = useReducer((x: number) => x + 1, 0);
  useEffect(() => state.subscribe(rerender), [state]);

  const settled = useRef(onSelectionSettled);
  settled.current = onSelectionSettled;
  useEffect(() => {
    let last = transcriptProjectionStore.getState().primaryIdx;
    return transcriptProjectionStore.subscribe((projection) => {
      if (projection.primaryIdx === last) return;
      last = projection.primaryIdx;
      state.onSelectionChanged(projection.primaryIdx);
      state.clearBlankGlobalSpaceArm();
      queueMicrotask(() => settled.current());
    });
  }, [state]);

  useEffect(() => {
    registerSegmentStructurePlaybackBridge({
      // No audio, no playhead: a split at the playhead then finds no segment.
      getPlayheadSec: () => (live.current.isReady() ? live.current.getDisplaySec() : Number.NaN),
      remapAfterStructureChange: (t, segments) => {
        // Without audio there is no session to move, only the list to keep.
        if (!live.current.isReady()) {
          if (segments) live.current.setSegments?.([...segments]);
          return -1;
        }
        const idx = state.remapPlaybackAfterStructureChange(t, segments);
        settled.current();
        return idx;
      },
    });
    return () => registerSegmentStructurePlaybackBridge(null);
  }, [state]);

  return { state, actions };
}
