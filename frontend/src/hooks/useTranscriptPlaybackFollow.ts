// While the whole recording plays, the transcript lights up the segment being heard and scrolls
// it to the middle when it changes, unless the user scrolled the transcript in the last 1.8 s or
// selected a segment ahead of playback (until playback passes or reaches it).
import { useCallback, useEffect, useRef, useSyncExternalStore } from "react";
import type { SegmentTiming } from "../services/editor/segmentTimeline";
import { revealSegmentInScrollDOM } from "../services/editor/transcript/transcriptFilterVisibility";
import { setTranscriptPlaybackFocusEffect, transcriptPlaybackFocusField } from "../services/editor/transcript/transcriptSelectionField";
import { effectiveTranscriptPrimaryIdx, getTranscriptEditorView } from "../services/editor/transcriptEditorRegistry";
import { resolveVisitedSegmentIndexAtPlayhead } from "../services/waveform/render/waveformSegmentBandCanvasColors";
import {
  PLAYHEAD_FRAME_PRIORITY_TRANSCRIPT,
  PROGRAMMATIC_SCROLL_GUARD_MS,
  playbackPassedDivertTarget,
  shouldClearPlaybackSelectionDivert,
  shouldMarkPlaybackSelectionDivert,
  shouldRevealTranscriptPlaybackFocus,
  USER_SCROLL_SUPPRESS_MS,
} from "../services/editor/transcriptPlaybackFocus";
import { readTranscriptPlaybackFollow, subscribeWaveformPrefs } from "../services/waveform/waveformPrefs";

export type TranscriptPlaybackFollowInput = {
  isPlaying: boolean;
  isReady: boolean;
  isGlobalPlaybackMode: boolean;
  segments: readonly SegmentTiming[];
  selectedIdx: number;
  subscribePlayheadFrame?: (cb: (timeSec: number) => void, priority?: number) => () => void;
};

type FollowState = { focus: number; userScrollUntil: number; guardUntil: number; diverted: boolean; anchor: number; target: number; pending: number; scrollEl: HTMLElement | null; onScroll: (() => void) | null };

const setEditorFocus = (idx: number | null) => {
  const v = getTranscriptEditorView()?.view;
  if (v && v.state.field(transcriptPlaybackFocusField, false) !== idx) v.dispatch({ effects: setTranscriptPlaybackFocusEffect.of(idx) });
};

export function useTranscriptPlaybackFollow(i: TranscriptPlaybackFollowInput): (idx: number) => void {
  const enabled = useSyncExternalStore(subscribeWaveformPrefs, readTranscriptPlaybackFollow, readTranscriptPlaybackFollow);
  const st = useRef<FollowState>({ focus: -1, userScrollUntil: 0, guardUntil: 0, diverted: false, anchor: -1, target: -1, pending: -1, scrollEl: null, onScroll: null });
  const live = useRef(i);
  live.current = i;
  const active = enabled && i.isPlaying && i.isReady && i.isGlobalPlaybackMode;

  const detach = () => {
    const s = st.current;
    if (s.scrollEl && s.onScroll) s.scrollEl.removeEventListener("scroll", s.onScroll);
    s.scrollEl = null;
    s.onScroll = null;
  };

  useEffect(() => {
    const s = st.current;
    if (!active || !i.subscribePlayheadFrame) {
      s.focus = -1;
      s.diverted = false;
      detach();
      setEditorFocus(null);
      return;
    }
    const apply = (timeSec: number) => {
      const view = getTranscriptEditorView()?.view;
      if (!view) return;
      if (s.scrollEl !== view.scrollDOM) {
        detach();
        const onScroll = () => {
          const now = performance.now();
          if (now >= s.guardUntil) s.userScrollUntil = now + USER_SCROLL_SUPPRESS_MS;
        };
        view.scrollDOM.addEventListener("scroll", onScroll, { passive: true });
        s.scrollEl = view.scrollDOM;
        s.onScroll = onScroll;
      }
      const idx = resolveVisitedSegmentIndexAtPlayhead(live.current.segments, timeSec);
      const primary = s.pending >= 0 ? s.pending : effectiveTranscriptPrimaryIdx(live.current.selectedIdx);
      if (s.focus === idx && view.state.field(transcriptPlaybackFocusField, false) === (idx >= 0 ? idx : null)) {
        if (shouldClearPlaybackSelectionDivert({ isPlaying: true, selectionDiverted: s.diverted, primaryIdx: primary, focusIdx: idx })) s.diverted = false;
        return;
      }
      const prev = s.focus;
      s.focus = idx;
      if (s.diverted && primary >= 0 && idx !== primary) {
        if (!playbackPassedDivertTarget(s.anchor, s.target, idx)) {
          setEditorFocus(null);
          return;
        }
        s.diverted = false;
        s.pending = -1;
      }
      setEditorFocus(idx >= 0 ? idx : null);
      if (shouldClearPlaybackSelectionDivert({ isPlaying: true, selectionDiverted: s.diverted, primaryIdx: primary, focusIdx: idx })) {
        s.diverted = false;
        s.pending = -1;
      }
      const now = performance.now();
      if (shouldRevealTranscriptPlaybackFocus({ enabled: true, isPlaying: true, focusIdx: idx, prevFocusIdx: prev, userScrollSuppressUntilMs: s.userScrollUntil, nowMs: now, selectionDiverted: s.diverted })) {
        s.guardUntil = now + PROGRAMMATIC_SCROLL_GUARD_MS;
        revealSegmentInScrollDOM(view, idx, { y: "center" });
      }
    };
    const off = i.subscribePlayheadFrame(apply, PLAYHEAD_FRAME_PRIORITY_TRANSCRIPT);
    return () => {
      off();
      detach();
    };
  }, [active, i.subscribePlayheadFrame]);

  // A list selection during a read-through: the selection alone is highlighted until playback
  // passes it.
  return useCallback((idx: number) => {
    const s = st.current;
    if (!shouldMarkPlaybackSelectionDivert({ isPlaying: live.current.isPlaying, selectedIdx: idx, focusIdx: s.focus })) return;
    s.diverted = true;
    s.anchor = s.focus;
    s.target = idx;
    s.pending = idx;
    setEditorFocus(null);
  }, []);
}
