// The segment playback state of one project waveform: the sticky session, the loop, the Stop look,
// the resume markers, the play generation and the end bound, with the operations that change them.
// The React surface wraps one of these; every media call goes through the host it is given.
import type { SegmentDto } from "../../../ipc/projectTypes";
import { createListenerSet } from "../../../utils/listeners";
import { noteMediaPaused, runGatedMediaPause } from "./mediaPlayGate";
import { resolveSegmentPauseFreezeSec, type PlaybackSession } from "./playbackSession";
import type { ActiveSegmentPlaybackBound } from "./segmentPlaybackBound";
import { resolveSegmentPlaybackStructureRemap } from "./segmentPlaybackStructureRemap";
import { resolveSegmentResumeFromSec, type PausedResumeAnchor } from "./segmentResumeFromSec";
import type { MediaPlaybackHost } from "./transport/resolveMediaPlaybackHost";
import { segmentRange } from "./transport/resolveTransportTargetTime";
import type { SegmentRange } from "./transport/transportTypes";

export type SegmentPlaybackDeps = {
  getHost(): MediaPlaybackHost | null;
  isReady(): boolean;
  getSegments(): readonly SegmentDto[];
  setSegments?(segments: readonly SegmentDto[]): void;
  getSelectedIdx(): number;
  getDisplaySec(): number;
  pinDisplay(timeSec: number): void;
  commitCurrentTime(timeSec: number): void;
  applyGlobalRate(): Promise<void> | void;
  orderedSegmentSeek(timeSec: number): Promise<void>;
  nextFrame(run: () => void): void;
};

export type SegmentPlaybackFields = {
  session: PlaybackSession | null;
  loop: boolean;
  selectedPlaying: boolean;
  preserveLoop: boolean;
  anchor: PausedResumeAnchor | null;
  autoStoppedIdx: number | null;
  generation: number;
  bound: ActiveSegmentPlaybackBound | null;
  // The end the engine was told to sound nothing past while playing (null: none).
  engineHoldSec: number | null;
  boundStopInFlight: boolean;
  playStartGeneration: number | null;
  pauseInFlight: boolean;
  unboundedSelectedGeneration: number | null;
  globalPlayGeneration: number | null;
  blankArm: boolean;
  chromeEpoch: number;
};

export function createSegmentPlaybackState(deps: SegmentPlaybackDeps) {
  const s: SegmentPlaybackFields = {
    session: null,
    loop: false,
    selectedPlaying: false,
    preserveLoop: false,
    anchor: null,
    autoStoppedIdx: null,
    generation: 0,
    bound: null,
    engineHoldSec: null,
    boundStopInFlight: false,
    playStartGeneration: null,
    pauseInFlight: false,
    unboundedSelectedGeneration: null,
    globalPlayGeneration: null,
    blankArm: false,
    chromeEpoch: 0,
  };
  const listeners = createListenerSet();
  let notifyQueued = false;
  // Views re-read the flags once per turn, not once per field change.
  const changed = () => {
    if (notifyQueued) return;
    notifyQueued = true;
    queueMicrotask(() => {
      notifyQueued = false;
      listeners.notify();
    });
  };
  const setSelectedPlaying = (on: boolean) => {
    if (s.selectedPlaying !== on) {
      s.selectedPlaying = on;
      changed();
    }
  };
  const setLoop = (on: boolean) => {
    if (s.loop !== on) {
      s.loop = on;
      changed();
    }
  };
  const bumpChrome = () => {
    s.chromeEpoch += 1;
    changed();
  };

  const segmentAt = (idx: number): SegmentDto | undefined => (idx >= 0 ? deps.getSegments()[idx] : undefined);
  const rangeAt = (idx: number): SegmentRange | null => {
    const seg = segmentAt(idx);
    return seg ? segmentRange(seg) : null;
  };
  const authoritySec = () => deps.getHost()?.getCurrentTime() ?? Number.NaN;

  function clearSegmentPlaybackBound(options: { preservePlayingChrome?: boolean } = {}): void {
    s.bound = null;
    s.unboundedSelectedGeneration = null;
    s.globalPlayGeneration = null;
    s.autoStoppedIdx = null;
    if (!options.preservePlayingChrome) setSelectedPlaying(false);
  }

  function cancelSegmentPlaybackBound(): void {
    clearSegmentPlaybackBound();
    s.generation += 1;
    setSelectedPlaying(false);
  }

  function clearPausedResumeAnchor(): void {
    s.anchor = null;
    s.autoStoppedIdx = null;
  }

  function consumeSegmentResumeFromSec(idx: number, explicit?: number): number | undefined {
    const range = rangeAt(idx);
    const from = range
      ? resolveSegmentResumeFromSec({ segment: range, targetIdx: idx, explicitFromSec: explicit, autoStoppedIdx: s.autoStoppedIdx, pausedAnchor: s.anchor })
      : explicit;
    clearPausedResumeAnchor();
    return from;
  }

  function armSegmentPlaybackSession(idx: number): void {
    const wasArmed = s.blankArm;
    s.blankArm = false;
    s.globalPlayGeneration = null;
    const sessionChanged = s.session?.kind !== "segment" || s.session.idx !== idx;
    s.session = { kind: "segment", idx };
    if (wasArmed || sessionChanged) bumpChrome();
  }

  function beginGlobalPlayback(): void {
    s.bound = null;
    s.unboundedSelectedGeneration = null;
    s.autoStoppedIdx = null;
    s.anchor = null;
    s.generation += 1;
    s.globalPlayGeneration = s.generation;
    const wasGlobal = s.session?.kind === "global";
    s.session = { kind: "global" };
    setSelectedPlaying(false);
    if (!wasGlobal) bumpChrome();
  }

  function setBlankArm(on: boolean): void {
    if (s.blankArm === on) return;
    s.blankArm = on;
    bumpChrome();
  }

  function pauseHost(host: MediaPlaybackHost): void {
    void runGatedMediaPause(host.gateHost, () => host.pause(), { pauseToPlayGapMs: host.isNative ? 0 : undefined })
      .then(() => noteMediaPaused(host.gateHost))
      .catch(() => undefined);
  }

  function pauseMediaKeepingSession(): void {
    const host = deps.getHost();
    if (!host) return;
    if (s.session?.kind === "segment") {
      const freeze = resolveSegmentPauseFreezeSec({ displaySec: deps.getDisplaySec(), authoritySec: host.getCurrentTime() });
      const range = rangeAt(s.session.idx);
      s.anchor = range && freeze >= range.start && freeze < range.end ? { idx: s.session.idx, timeSec: freeze } : null;
      s.autoStoppedIdx = null;
      s.bound = null;
      s.unboundedSelectedGeneration = null;
      s.globalPlayGeneration = null;
      s.generation += 1;
      s.pauseInFlight = true;
      setSelectedPlaying(false);
      pauseHost(host);
      deps.pinDisplay(freeze);
      return;
    }
    const wasGlobal = s.session?.kind === "global";
    s.session = { kind: "global" };
    if (!wasGlobal) bumpChrome();
    clearSegmentPlaybackBound();
    pauseHost(host);
  }

  // The pause of a playing scoped segment from its own play button.
  function pauseSelectedSegment(idx: number): void {
    const host = deps.getHost();
    if (!host) return;
    const freeze = Math.max(deps.getDisplaySec(), host.getCurrentTime());
    const range = rangeAt(idx);
    if (range && freeze >= range.start && freeze < range.end) s.anchor = { idx, timeSec: freeze };
    armSegmentPlaybackSession(idx);
    s.pauseInFlight = true;
    cancelSegmentPlaybackBound();
    pauseHost(host);
    deps.pinDisplay(freeze);
  }

  function onSelectionChanged(selectedIdx: number): void {
    if (s.anchor && s.anchor.idx !== selectedIdx) s.anchor = null;
    if (s.autoStoppedIdx !== null && s.autoStoppedIdx !== selectedIdx) s.autoStoppedIdx = null;
    if (s.preserveLoop) {
      s.preserveLoop = false;
      return;
    }
    setLoop(false);
  }

  function remapPlaybackAfterStructureChange(playheadSec: number, segments?: readonly SegmentDto[]): number {
    if (segments) deps.setSegments?.([...segments]);
    const list = segments ?? deps.getSegments();
    const remap = resolveSegmentPlaybackStructureRemap({ playheadSec, segments: list, hadAutoStopped: s.autoStoppedIdx !== null, hadAnchor: s.anchor !== null });
    if (remap.idx < 0) return remap.idx;
    s.autoStoppedIdx = remap.autoStoppedIdx;
    s.anchor = remap.pausedAnchor;
    const changedSession = s.session?.kind !== "segment" || s.session.idx !== remap.idx;
    s.session = { kind: "segment", idx: remap.idx };
    if (changedSession) bumpChrome();
    return remap.idx;
  }

  return {
    fields: s,
    deps,
    subscribe: (listener: () => void) => listeners.add(listener),
    changed,
    setSelectedPlaying,
    setLoop,
    rangeAt,
    segmentAt,
    authoritySec,
    clearSegmentPlaybackBound,
    cancelSegmentPlaybackBound,
    clearPausedResumeAnchor,
    consumeSegmentResumeFromSec,
    armSegmentPlaybackSession,
    beginGlobalPlayback,
    armBlankGlobalSpace: () => setBlankArm(true),
    clearBlankGlobalSpaceArm: () => setBlankArm(false),
    isBlankGlobalSpaceArmed: () => s.blankArm,
    pauseMediaKeepingSession,
    pauseSelectedSegment,
    pauseHost,
    isSegmentPlaybackSession: () => s.session?.kind === "segment",
    getPlaybackSession: () => s.session,
    preserveLoopForNextSegmentSelect: () => void (s.preserveLoop = true),
    onSelectionChanged,
    remapPlaybackAfterStructureChange,
  };
}

export type SegmentPlaybackState = ReturnType<typeof createSegmentPlaybackState>;
