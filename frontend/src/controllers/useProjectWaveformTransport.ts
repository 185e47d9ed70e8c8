// The project waveform's transport surface: the native controller, the visual playhead clock, the
// global rate, the segment playback state with its end bound, scroll follow, and every playback
// request of the editor expressed as a transport intent.
import { useCallback, useEffect, useRef, useState, type MutableRefObject } from "react";
import type { SegmentDto } from "../ipc/projectTypes";
import type { SegmentTiming } from "../services/editor/segmentTimeline";
import { effectiveTranscriptPrimaryIdx } from "../services/editor/transcriptEditorRegistry";
import { logDesktop } from "../services/log/desktopLog";
import { runPlaySegmentResolved } from "../services/waveform/playback/runPlaySegmentResolved";
import { applyPeaksOrderedSeek, dispatchTransportIntent, type TransportMediaSink } from "../services/waveform/playback/transport/dispatchTransportIntent";
import type { PlaybackTransport } from "../services/waveform/playback/transport/nativeAudioPlaybackTransport";
import { resolveMediaPlaybackHost } from "../services/waveform/playback/transport/resolveMediaPlaybackHost";
import { segmentRange } from "../services/waveform/playback/transport/resolveTransportTargetTime";
import type { TransportIntent, TransportSource } from "../services/waveform/playback/transport/transportTypes";
import { noteMediaPaused, runGatedMediaPause, runGatedMediaPlay } from "../services/waveform/playback/mediaPlayGate";
import { resolveSegmentIdxContainingPlayhead } from "../services/waveform/playback/playbackSession";
import { resolveGlobalTogglePlay, resolveSessionTogglePlay, type SessionToggleDecision } from "../services/waveform/playback/playbackSessionToggle";
import { isActiveSegmentPlaybackBound, segmentPlaybackReachedEnd } from "../services/waveform/playback/segmentPlaybackBound";
import { resolveRowPlayFromSec, resolveStickySegmentSpaceFromSec } from "../services/waveform/playback/segmentResumeFromSec";
import { snapPlaybackViewportAfterSeek } from "../services/waveform/playback/snapPlaybackViewportAfterSeek";
import { setPlaybackFractionalPx } from "../services/waveform/viewport/tierScrollFrameCoordinator";
import { clearPlaybackFollowDriving, shouldSkipInteractiveSeekViewportSnap, type WaveformPlaybackScrollFollowMode } from "../services/waveform/playback/waveformPlaybackScrollFollow";
import { resolveWaveformPlayheadChromeMode } from "../services/waveform/render/waveformPlayheadChrome";
import { readPlaybackScrollFollow, subscribeWaveformPrefs, writePlaybackScrollFollow } from "../services/waveform/waveformPrefs";
import { SEEK_SETTLE_WINDOW_MS } from "../services/waveform/playback/waveformSeekSettle";
import { playbackFollowScroll as writePlaybackFollowScroll, playbackFollowSuppressUntilRef } from "../hooks/waveform/useTierScrollSync";
import { useNativePlaybackController } from "./useNativePlaybackController";
import { useWaveformGlobalPlayback } from "../hooks/waveform/useWaveformGlobalPlayback";
import { useWaveformPlaybackScrollFollow } from "../hooks/waveform/useWaveformPlaybackScrollFollow";
import { useWaveformSegmentPlaybackBoundSync } from "../hooks/waveform/useWaveformSegmentPlaybackBoundSync";
import { useWaveformSegmentPlaybackControls } from "../hooks/waveform/useWaveformSegmentPlaybackControls";
import { useWaveformVisualPlayheadClock } from "../hooks/waveform/useWaveformVisualPlayheadClock";

export type PlaybackTimelineBinding = { tierEl: HTMLElement | null; timelineWidthPx: number; durationSec: number };

export type ProjectWaveformTransportInput = {
  mediaDiskPath: string | null;
  nativeRequired: boolean;
  fileDurationSec: number;
  // What the transport's readers are shown: the list without its texts.
  segments: readonly SegmentTiming[];
  segmentsRef: MutableRefObject<SegmentDto[]>;
  selectedIdxRef: MutableRefObject<number>;
  selectSegment: (idx: number) => void;
};

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));
const noopSink: TransportMediaSink = { setTime: () => {}, play: () => {}, pause: () => {}, isPlaying: () => false };

export function useProjectWaveformTransport(input: ProjectWaveformTransportInput) {
  const transportRef = useRef<PlaybackTransport | null>(null);
  const layoutDurationSecRef = useRef(0);
  const [timeline, setTimeline] = useState<PlaybackTimelineBinding>({ tierEl: null, timelineWidthPx: 0, durationSec: 0 });
  const live = useRef(input);
  live.current = input;
  const resolveHost = useCallback(() => resolveMediaPlaybackHost(null, transportRef.current, { requireTransport: live.current.nativeRequired }), []);

  const applyRateRef = useRef<() => void>(() => {});
  const progressRef = useRef<(t: number) => void>(() => {});
  const controller = useNativePlaybackController({
    enabled: input.nativeRequired,
    mediaDiskPath: input.mediaDiskPath,
    layoutDurationSecRef,
    peakCacheDurationSec: timeline.durationSec || input.fileDurationSec,
    transportRef,
    applyGlobalPlaybackRate: () => applyRateRef.current(),
    onProgress: (t) => progressRef.current(t),
  });
  const ready = controller.audioReady;
  const durationSec = timeline.durationSec || controller.durationSec || input.fileDurationSec;
  layoutDurationSecRef.current = durationSec;
  const rate = useWaveformGlobalPlayback(resolveHost, ready);
  applyRateRef.current = rate.applyGlobalPlaybackRate;

  // The end of the scoped segment playing or just stopped at (set once the segment state exists).
  const playingSegmentEndRef = useRef<() => number | null>(() => null);
  // The playhead waits at a playing segment's end for the stop there (the smoothed display and the
  // engine's reports run on until the pause arrives), so the stop never pulls it back.
  const withinPlayingSegment = (t: number) => Math.min(t, playingSegmentEndRef.current() ?? Number.POSITIVE_INFINITY);
  const clock = useWaveformVisualPlayheadClock(
    controller.playing,
    ready,
    durationSec,
    controller.currentTimeSec,
    () => withinPlayingSegment(resolveHost()?.getDisplayTime() ?? 0),
    () => resolveHost()?.isPlaying() ?? false,
  );
  progressRef.current = (t) => clock.onWidgetAudioprocess(withinPlayingSegment(t));
  const getPlayheadTime = useCallback(() => clock.getDisplayPlayheadTimeSec(), [clock]);

  const [followMode, setFollowMode] = useState<WaveformPlaybackScrollFollowMode>(readPlaybackScrollFollow);
  useEffect(() => subscribeWaveformPrefs(() => setFollowMode(readPlaybackScrollFollow())), []);
  // Shared with the tier scroll sync: a user scroll holds follow back until this deadline.
  const followSuppressUntilRef = playbackFollowSuppressUntilRef;
  const timelineRef = useRef(timeline);
  timelineRef.current = timeline;
  const playbackFollowScroll = useCallback((px: number, options?: { deferLayoutCommit?: boolean }) => writePlaybackFollowScroll(timelineRef.current.tierEl, px, options), []);
  useWaveformPlaybackScrollFollow({
    tierEl: timeline.tierEl,
    timelineWidthPx: timeline.timelineWidthPx,
    durationSec,
    isPlaying: controller.playing,
    isReady: ready,
    enabled: Boolean(input.mediaDiskPath),
    followMode,
    getPlayheadTimeSec: getPlayheadTime,
    playbackFollowScroll,
    followSuppressUntilRef,
    subscribePlayheadFrame: clock.subscribePlayheadFrame,
  });

  const setCurrentTime = controller.setCurrentTimeSec;
  const readyRef = useRef(ready);
  readyRef.current = ready;
  const followModeRef = useRef(followMode);
  followModeRef.current = followMode;

  // The visual seek pins the clock and holds scroll follow until its settle window ends.
  const orderedSeek = useCallback(
    (t: number, o: { suppressFollow?: boolean; skipViewportSnap?: boolean }) => {
      const host = resolveHost();
      if (!host) return Promise.resolve(t);
      const tl = timelineRef.current;
      return applyPeaksOrderedSeek({
        timeSec: t,
        durationSec: layoutDurationSecRef.current,
        beginVisualSeek: (x, opts) => {
          followSuppressUntilRef.current = Number.POSITIVE_INFINITY;
          clearPlaybackFollowDriving();
          setPlaybackFractionalPx(0);
          clock.beginVisualSeek(x, opts);
        },
        endVisualSeek: (x) => {
          clock.endVisualSeek(x);
          followSuppressUntilRef.current = performance.now() + SEEK_SETTLE_WINDOW_MS;
        },
        snapPlaybackViewportAfterSeek: (x) =>
          snapPlaybackViewportAfterSeek({
            timeSec: x,
            followMode: followModeRef.current,
            timelineWidthPx: tl.timelineWidthPx,
            durationSec: layoutDurationSecRef.current,
            tierScrollEl: tl.tierEl,
            playbackFollowScroll,
          }),
        setTime: (x) => host.setTime(x),
        commitSeekUi: setCurrentTime,
        suppressFollow: o.suppressFollow,
        suppressPlaybackFollow: () => void (followSuppressUntilRef.current = 0),
        skipViewportSnap: o.skipViewportSnap,
      });
    },
    [resolveHost, clock, playbackFollowScroll, setCurrentTime],
  );

  const syncRef = useRef<() => void>(() => {});
  const { state: segmentState, actions } = useWaveformSegmentPlaybackControls(
    {
      getHost: resolveHost,
      isReady: () => readyRef.current,
      getSegments: () => live.current.segmentsRef.current,
      setSegments: (next) => void (live.current.segmentsRef.current = [...next]),
      getSelectedIdx: () => {
        const idx = effectiveTranscriptPrimaryIdx(live.current.selectedIdxRef.current);
        return idx < live.current.segmentsRef.current.length ? idx : -1;
      },
      getDisplaySec: () => clock.getDisplayPlayheadTimeSec(),
      pinDisplay: (t) => clock.syncDisplayPlayheadAfterSeek(t),
      commitCurrentTime: (t) => setCurrentTime(t),
      applyGlobalRate: () => applyRateRef.current(),
      orderedSegmentSeek: async (t) => void (await orderedSeek(t, {})),
      nextFrame: (run) => void window.requestAnimationFrame(run),
    },
    () => syncRef.current(),
  );
  const boundSync = useWaveformSegmentPlaybackBoundSync({
    state: segmentState,
    actions,
    subscribePlayheadFrame: clock.subscribePlayheadFrame,
    transportRef,
    transportEpoch: controller.transportEpoch,
  });
  syncRef.current = () => boundSync.syncSelectedSegmentPlayingUi();

  const applySeek = useCallback(
    (t: number, o: { suppressFollow?: boolean }) => {
      segmentState.clearPausedResumeAnchor();
      if (o.suppressFollow) followSuppressUntilRef.current = 0;
      const host = resolveHost();
      if (segmentState.fields.selectedPlaying) segmentState.clearSegmentPlaybackBound({ preservePlayingChrome: Boolean(host?.isPlaying()) });
      const skip = shouldSkipInteractiveSeekViewportSnap({ suppressFollow: o.suppressFollow, followMode: followModeRef.current });
      return orderedSeek(t, { suppressFollow: o.suppressFollow, skipViewportSnap: skip });
    },
    [segmentState, resolveHost, orderedSeek],
  );

  const dispatchTransport = useCallback(
    async (intent: TransportIntent) => {
      const host = resolveHost();
      const gap = { pauseToPlayGapMs: host?.isNative ? 0 : undefined };
      const media: TransportMediaSink = host
        ? {
            setTime: (t) => void host.setTime(t).catch(() => undefined),
            pause: () => void runGatedMediaPause(host.gateHost, () => host.pause(), gap).then(() => noteMediaPaused(host.gateHost), () => undefined),
            play: () => void runGatedMediaPlay(host.gateHost, () => host.play(), gap).done.catch(() => undefined),
            isPlaying: () => host.isPlaying(),
          }
        : noopSink;
      await dispatchTransportIntent(intent, {
        isReady: readyRef.current,
        getDurationSec: () => layoutDurationSecRef.current,
        syncDisplayPlayheadAfterSeek: clock.syncDisplayPlayheadAfterSeek,
        commitSeekUi: setCurrentTime,
        suppressPlaybackFollow: () => void (followSuppressUntilRef.current = 0),
        media,
        applySeek,
        runPlaySegment: ({ idx, playFrom, loop }) => runPlaySegmentResolved(segmentState, idx, playFrom, loop),
        runToggleSegmentPlay: actions.toggleSelectedWaveformPlayImpl,
        resolvePlayFromInput: (idx, fromSec) => {
          const segment = live.current.segmentsRef.current[idx];
          if (!segment) return null;
          return { segment: segmentRange(segment), fromSec, displaySec: getPlayheadTime(), authoritySec: host?.getCurrentTime() ?? Number.NaN };
        },
        resolveSegmentResumeFromSec: segmentState.consumeSegmentResumeFromSec,
      });
    },
    [resolveHost, clock, setCurrentTime, applySeek, segmentState, actions, getPlayheadTime],
  );

  const runSeekIntent = useCallback(
    (intent: Extract<TransportIntent, { kind: "seek" }>) => {
      dispatchTransport(intent).catch((e: unknown) => void logDesktop("ERROR", `[s4] seek transport failed (${intent.source}): ${errorText(e)}`));
    },
    [dispatchTransport],
  );

  // The plain play/pause of the media, without segment sessions.
  const togglePlay = useCallback(async () => {
    if (!readyRef.current) {
      void logDesktop("WARN", "[s4] play ignored: waveform visual not ready");
      return;
    }
    const host = resolveHost();
    if (!host) {
      void logDesktop("WARN", live.current.nativeRequired ? "[s4] audio engine loading — play ignored until native transport ready" : "[s4] play ignored: no media host");
      return;
    }
    const gap = { pauseToPlayGapMs: host.isNative ? 0 : undefined };
    if (host.isPlaying()) {
      await runGatedMediaPause(host.gateHost, () => host.pause(), gap).catch((e: unknown) => void logDesktop("ERROR", `[s4] pause failed: ${errorText(e)}`));
      return;
    }
    const attempt = runGatedMediaPlay(
      host.gateHost,
      async () => {
        applyRateRef.current();
        // Where playback reached the end the read-through starts again from the start.
        const duration = layoutDurationSecRef.current;
        if (duration > 0 && segmentPlaybackReachedEnd(host.getCurrentTime(), duration)) await orderedSeek(0, {});
        await host.play();
      },
      gap,
    );
    if (attempt.status === "busy") {
      void logDesktop("WARN", "[s4] play ignored: media gate busy");
      return;
    }
    await attempt.done.catch((e: unknown) => void logDesktop("ERROR", `[s4] play failed: ${errorText(e)}`));
  }, [resolveHost, orderedSeek]);

  const carryOut = useCallback(
    async (decision: SessionToggleDecision) => {
      switch (decision.kind) {
        case "pauseKeepingSession":
          segmentState.pauseMediaKeepingSession();
          return;
        case "resumeSegment": {
          const segment = live.current.segmentsRef.current[decision.idx];
          if (!segment) {
            segmentState.beginGlobalPlayback();
            await togglePlay();
            return;
          }
          const fromSec = resolveStickySegmentSpaceFromSec({ segment: segmentRange(segment), displaySec: getPlayheadTime(), authoritySec: resolveHost()?.getCurrentTime() ?? Number.NaN });
          await dispatchTransport({ kind: "playSegment", idx: decision.idx, fromSec });
          return;
        }
        case "startGlobal":
          segmentState.beginGlobalPlayback();
          await togglePlay();
          return;
        case "exitSegmentToGlobal":
          segmentState.beginGlobalPlayback();
          return;
      }
    },
    [segmentState, togglePlay, getPlayheadTime, resolveHost, dispatchTransport],
  );

  // Space: what it does follows the sticky session.
  const toggleSessionPlay = useCallback(async () => {
    const host = resolveHost();
    const segments = live.current.segmentsRef.current;
    const session = segmentState.getPlaybackSession();
    const selected = segmentState.deps.getSelectedIdx();
    await carryOut(
      resolveSessionTogglePlay({
        isPlaying: Boolean(host?.isPlaying()),
        session,
        segmentStillExists: session?.kind === "segment" && session.idx < segments.length,
        playheadContainingIdx: resolveSegmentIdxContainingPlayhead(segments, getPlayheadTime()),
        selectedSegmentIdx: selected,
        preferGlobalSpace: segmentState.isBlankGlobalSpaceArmed(),
      }),
    );
  }, [resolveHost, segmentState, carryOut, getPlayheadTime]);

  const toggleGlobalPlay = useCallback(
    () => carryOut(resolveGlobalTogglePlay({ isPlaying: Boolean(resolveHost()?.isPlaying()), session: segmentState.getPlaybackSession() })),
    [carryOut, resolveHost, segmentState],
  );

  // A row's play control plays that row: another row is selected first; the selected row pauses
  // while it plays, else plays from where it was paused inside it or from its start.
  const toggleRowPlay = useCallback(
    (idx: number) => {
      const segment = live.current.segmentsRef.current[idx];
      if (!segment) return;
      const selected = segmentState.deps.getSelectedIdx();
      if (idx === selected && resolveHost()?.isPlaying()) {
        void dispatchTransport({ kind: "toggleSegmentPlay" });
        return;
      }
      const range = segmentRange(segment);
      if (idx !== selected) live.current.selectSegment(idx);
      const fromSec = idx === selected ? resolveRowPlayFromSec({ segment: range, displaySec: getPlayheadTime() }) : range.start;
      void dispatchTransport({ kind: "playSegment", idx, fromSec });
    },
    [segmentState, resolveHost, dispatchTransport, getPlayheadTime],
  );

  // A row picked in the list takes the playback over: during a segment play it plays from its
  // start at once; while paused it becomes what Space plays, whatever played before. With
  // `fromPlayhead` (the playhead already lies in the row) a running playback is left alone.
  const handOffSegmentPlayback = useCallback(
    (idx: number, o: { fromPlayhead?: boolean } = {}): boolean => {
      const segment = live.current.segmentsRef.current[idx];
      if (!segment) return false;
      if (!resolveHost()?.isPlaying()) {
        segmentState.armSegmentPlaybackSession(idx);
        return false;
      }
      if (o.fromPlayhead || segmentState.getPlaybackSession()?.kind !== "segment") return false;
      void dispatchTransport({ kind: "playSegment", idx, fromSec: segmentRange(segment).start });
      return true;
    },
    [resolveHost, segmentState, dispatchTransport],
  );

  // The end stays in force after the stop there, until playback runs again without a bound.
  const heldSegmentEndRef = useRef<number | null>(null);
  playingSegmentEndRef.current = () => {
    const { bound, generation, boundStopInFlight } = segmentState.fields;
    if (bound && (boundStopInFlight || isActiveSegmentPlaybackBound(bound, generation))) heldSegmentEndRef.current = bound.endSec;
    else if (resolveHost()?.isPlaying()) heldSegmentEndRef.current = null;
    return heldSegmentEndRef.current;
  };

  const f = segmentState.fields;
  const chromeMode = resolveWaveformPlayheadChromeMode({ session: f.session, isPlaying: controller.playing, isSelectedSegmentPlaying: f.selectedPlaying, preferGlobalSpace: f.blankArm });

  return {
    hasMedia: Boolean(input.mediaDiskPath),
    segments: input.segments,
    selectedIdx: input.selectedIdxRef.current,
    ready,
    playing: controller.playing,
    loadError: controller.loadError,
    loadFailed: controller.loadFailed,
    durationSec,
    currentTimeSec: controller.currentTimeSec,
    timeline,
    bindTimeline: setTimeline,
    clock,
    getPlayheadTime,
    chromeMode,
    followMode,
    setFollowMode: writePlaybackScrollFollow,
    globalPlaybackRate: rate.globalPlaybackRate,
    setGlobalPlaybackRate: rate.setGlobalPlaybackRate,
    segmentLoopPlayback: f.loop,
    isSelectedSegmentPlaying: f.selectedPlaying,
    dispatchTransport,
    seek: (t: number, source: TransportSource = "segmentSelect") => runSeekIntent({ kind: "seek", timeSec: t, source, suppressFollow: true }),
    seekBlankToTime: (t: number) => {
      segmentState.beginGlobalPlayback();
      segmentState.armBlankGlobalSpace();
      runSeekIntent({ kind: "seek", timeSec: t, source: "blankTap", suppressFollow: true });
    },
    seekByDelta: (d: number) => runSeekIntent({ kind: "seek", timeSec: getPlayheadTime() + d, source: "keyboardFrame" }),
    playSegmentAtIndex: (idx: number, o: { loop?: boolean; fromSec?: number } = {}) => dispatchTransport({ kind: "playSegment", idx, ...o }),
    togglePlay,
    toggleSessionPlay,
    toggleGlobalPlay,
    toggleRowPlay,
    handOffSegmentPlayback,
    handleToggleSelectedWaveformLoop: actions.handleToggleSelectedWaveformLoop,
    handleToggleSelectedWaveformPlay: actions.toggleSelectedWaveformPlayImpl,
  };
}

export type ProjectWaveformTransport = ReturnType<typeof useProjectWaveformTransport>;
