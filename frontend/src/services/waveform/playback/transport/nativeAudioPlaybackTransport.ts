// The front end's side of the native playback engine: the eight playback commands and the engine's
// event channel as one promise-based transport, with an authority latch (the last position the
// engine confirmed) and a smoothed display clock for the playhead.
import { Channel } from "../../../../ipc/core";
import * as nativeAudioApi from "../../../../ipc/nativeAudioApi";
import type { NativeAudioEvent, NativeAudioSnapshot } from "../../../../ipc/nativeAudioApi";
import { SEEK_SETTLE_WINDOW_MS } from "../waveformSeekSettle";

export const STATE_ACK_TIMEOUT_MS = 2000;
export const SNAPSHOT_RECONCILE_ATTEMPTS = 4;
export const SNAPSHOT_RECONCILE_GAP_MS = 250;
export const SEEK_ACK_MATCH_SEC = 0.5;
export const DISPLAY_SMOOTH_TAU_SEC = 0.1;
export const DISPLAY_SMOOTH_MAX_DRIFT_SEC = 0.05;
export const SEEK_STALE_GUARD_TOLERANCE_SEC = 0.35;
export const SEEK_ABORT_BREAKER_MS = 120;
export const TRANSPORT_DISPOSED = "native audio transport disposed";

export type PlaybackTransportEvents = {
  onReady?: (durationSec: number) => void;
  onPlay?: () => void;
  onPause?: () => void;
  onSeeked?: (sec: number) => void;
  onTimeUpdate?: (sec: number) => void;
  onFinish?: () => void;
  onUnderrun?: (consecutive: number) => void;
  onDeviceChanged?: (message: string) => void;
  onError?: (message: string) => void;
};

export type PlaybackTransport = {
  kind: "native";
  load(args: { mediaDiskPath: string; durationSec: number }): Promise<void>;
  // `untilSec`: the end of the segment being played, past which nothing sounds.
  play(untilSec?: number): Promise<void>;
  // Moves the end of the play under way (null lifts it); no state to wait for, and nothing while paused.
  hold(untilSec: number | null): Promise<void>;
  pause(): Promise<void>;
  seek(timeSec: number): Promise<void>;
  setRate(rate: number): Promise<void>;
  getCurrentTime(): number;
  getDisplayTime(): number;
  getEngineTime(): number;
  isPlaying(): boolean;
  getDuration(): number;
  subscribe(handlers: PlaybackTransportEvents): () => void;
  dispose(): void;
};

export type NativeAudioCommands = {
  load(path: string, durationSec: number, channel: Channel<NativeAudioEvent>): Promise<NativeAudioSnapshot>;
  play(untilSec?: number): Promise<void>;
  hold(untilSec: number | null): Promise<void>;
  pause(): Promise<void>;
  seek(timeSec: number): Promise<void>;
  setRate(rate: number): Promise<void>;
  snapshot(): Promise<NativeAudioSnapshot>;
  stop(): Promise<void>;
};

export type TransportDeps = { commands?: NativeAudioCommands; now?: () => number };

const shellCommands: NativeAudioCommands = {
  load: nativeAudioApi.nativeAudioLoad,
  play: nativeAudioApi.nativeAudioPlay,
  hold: nativeAudioApi.nativeAudioHold,
  pause: nativeAudioApi.nativeAudioPause,
  seek: nativeAudioApi.nativeAudioSeek,
  setRate: nativeAudioApi.nativeAudioSetRate,
  snapshot: nativeAudioApi.nativeAudioSnapshot,
  stop: nativeAudioApi.nativeAudioStop,
};

// One step of the display filter: follows the projected engine time smoothly and never moves back.
export function computeSmoothDisplayStep(input: {
  tvPrev: number;
  taProjected: number;
  deltaSec: number;
  rate: number;
  tau: number;
  maxDriftSec: number;
}): number {
  const { tvPrev, taProjected, deltaSec, rate, tau, maxDriftSec } = input;
  if (!(deltaSec > 0) || deltaSec > 0.1) return Math.max(taProjected, tvPrev);
  const predict = tvPrev + deltaSec * rate;
  if (taProjected - predict > maxDriftSec) return Math.max(tvPrev, taProjected);
  const filtered = predict + (1 - Math.exp(-deltaSec / tau)) * (taProjected - predict);
  return Math.max(tvPrev, filtered);
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

type Waiter = { promise: Promise<void>; cancel(): void };
class AckTimeout extends Error {}

export function createNativeAudioPlaybackTransport(deps: TransportDeps = {}): PlaybackTransport {
  const commands = deps.commands ?? shellCommands;
  const now = deps.now ?? (() => performance.now());
  let listeners: PlaybackTransportEvents[] = [];
  let playing = false;
  let authority = 0;
  let duration = 0;
  let rate = 1;
  let disposed = false;
  let readyEmitted = false;
  let anchorTime = 0;
  let anchorAt: number | null = null;
  let lastDisplay = 0;
  let lastEvalAt: number | null = null;
  let guard: { target: number; until: number } | null = null;
  let noJumpUntil = Number.NEGATIVE_INFINITY;
  let abortSeek: (() => void) | null = null;

  function emit<K extends keyof PlaybackTransportEvents>(name: K, ...args: Parameters<NonNullable<PlaybackTransportEvents[K]>>): void {
    for (const l of [...listeners]) (l[name] as ((...a: unknown[]) => void) | undefined)?.(...args);
  }
  const capped = (t: number) => (duration > 0 ? Math.min(t, duration) : t);
  function anchor(t: number): void {
    authority = t;
    anchorTime = t;
    anchorAt = now();
  }
  function resetDisplay(t: number): void {
    lastDisplay = t;
    lastEvalAt = null;
  }
  function armGuard(t: number): void {
    const until = now() + SEEK_SETTLE_WINDOW_MS;
    guard = { target: t, until };
    noJumpUntil = until;
  }
  // A position inside the guard window far from its target belongs to an older seek.
  function staleForGuard(sec: number): boolean {
    if (!guard) return false;
    if (now() > guard.until) {
      guard = null;
      return false;
    }
    if (Math.abs(sec - guard.target) > SEEK_STALE_GUARD_TOLERANCE_SEC) return true;
    guard = null;
    return false;
  }

  function getDisplayTime(): number {
    if (!playing || anchorAt === null) return Math.max(authority, lastDisplay);
    const t = now();
    const projected = capped(anchorTime + ((t - anchorAt) / 1000) * rate);
    const delta = lastEvalAt === null ? 0 : (t - lastEvalAt) / 1000;
    const maxDriftSec = t < noJumpUntil ? Number.POSITIVE_INFINITY : DISPLAY_SMOOTH_MAX_DRIFT_SEC;
    const next = capped(computeSmoothDisplayStep({ tvPrev: lastDisplay, taProjected: projected, deltaSec: delta, rate, tau: DISPLAY_SMOOTH_TAU_SEC, maxDriftSec }));
    lastDisplay = next;
    lastEvalAt = t;
    return next;
  }

  // The engine's position projected from its last report, without the display's smoothing: the
  // display never moves back, so after a restart it can run ahead of what is heard.
  function getEngineTime(): number {
    if (!playing || anchorAt === null) return authority;
    return capped(anchorTime + ((now() - anchorAt) / 1000) * rate);
  }

  function emitReady(): void {
    readyEmitted = true;
    anchor(authority);
    resetDisplay(authority);
    emit("onReady", duration);
  }

  function handleEvent(message: NativeAudioEvent): void {
    if (disposed) return;
    switch (message.event) {
      case "ready":
        if (readyEmitted) return;
        if (message.data.durationSec > 0) duration = message.data.durationSec;
        emitReady();
        return;
      case "playing": {
        playing = true;
        const resume = Math.max(authority, lastDisplay);
        anchor(resume);
        resetDisplay(resume);
        emit("onPlay");
        return;
      }
      case "paused": {
        const freeze = getDisplayTime();
        playing = false;
        anchor(freeze);
        resetDisplay(freeze);
        emit("onPause");
        return;
      }
      case "seeked": {
        const sec = message.data.sec;
        if (staleForGuard(sec)) return;
        armGuard(sec);
        anchor(sec);
        resetDisplay(sec);
        emit("onSeeked", sec);
        emit("onTimeUpdate", sec);
        return;
      }
      case "timeUpdate": {
        const sec = message.data.sec;
        if (staleForGuard(sec)) return;
        anchor(sec);
        emit("onTimeUpdate", sec);
        return;
      }
      case "ended":
        playing = false;
        if (duration > 0) {
          anchor(duration);
          resetDisplay(duration);
        }
        emit("onPause");
        emit("onFinish");
        return;
      case "underrun":
        emit("onUnderrun", message.data.consecutive);
        return;
      case "deviceChanged":
        emit("onDeviceChanged", message.data.message);
        return;
      case "error":
        emit("onError", message.data.message);
        return;
    }
  }

  function subscribe(handlers: PlaybackTransportEvents): () => void {
    const own = { ...handlers };
    listeners.push(own);
    return () => {
      listeners = listeners.filter((l) => l !== own);
    };
  }

  function waitFor(events: ("onPlay" | "onPause" | "onFinish" | "onSeeked")[], label: string, match?: (sec: number) => boolean): Waiter {
    if (disposed) return { promise: Promise.reject(new Error(TRANSPORT_DISPOSED)), cancel: () => {} };
    let off = () => {};
    let timer: ReturnType<typeof setTimeout> | undefined;
    const end = () => {
      off();
      if (timer !== undefined) clearTimeout(timer);
    };
    const promise = new Promise<void>((resolve, reject) => {
      const handlers: PlaybackTransportEvents = {
        onError: (message) => {
          end();
          reject(new Error(message));
        },
      };
      for (const name of events) {
        handlers[name] = ((sec?: number) => {
          if (match && !(typeof sec === "number" && match(sec))) return;
          end();
          resolve();
        }) as () => void;
      }
      off = subscribe(handlers);
      timer = setTimeout(() => {
        end();
        reject(new AckTimeout(`native audio ${label} timed out`));
      }, STATE_ACK_TIMEOUT_MS);
    });
    return { promise, cancel: end };
  }

  // Snapshot polls after a missed acknowledgement; true as soon as one settles the question.
  async function reconcile(settled: () => Promise<boolean>, aborted: () => boolean = () => false): Promise<boolean | "stopped"> {
    for (let attempt = 0; attempt < SNAPSHOT_RECONCILE_ATTEMPTS; attempt += 1) {
      if (disposed || aborted()) return "stopped";
      try {
        if (await settled()) return true;
      } catch {
        // A failed snapshot does not settle anything.
      }
      if (attempt < SNAPSHOT_RECONCILE_ATTEMPTS - 1) await sleep(SNAPSHOT_RECONCILE_GAP_MS);
    }
    return disposed || aborted() ? "stopped" : false;
  }

  async function stateCommand(label: "play" | "pause", waiter: Waiter, send: () => Promise<void>, settled: () => Promise<boolean>): Promise<void> {
    try {
      await send();
    } catch (error) {
      waiter.cancel();
      throw error;
    }
    try {
      await waiter.promise;
      return;
    } catch (error) {
      if (!(error instanceof AckTimeout)) throw error;
    }
    const outcome = await reconcile(settled);
    if (outcome === true) return;
    if (outcome === "stopped") throw new Error(TRANSPORT_DISPOSED);
    const message = `native audio ${label} timed out`;
    emit("onError", message);
    throw new Error(message);
  }

  return {
    kind: "native",
    async load({ mediaDiskPath, durationSec }) {
      if (disposed) throw new Error(TRANSPORT_DISPOSED);
      readyEmitted = false;
      const channel = new Channel<NativeAudioEvent>(handleEvent);
      duration = durationSec > 0 ? durationSec : 0;
      const snapshot = await commands.load(mediaDiskPath, Math.max(0, durationSec), channel);
      if (disposed) return;
      playing = snapshot.playing;
      rate = snapshot.rate > 0 ? snapshot.rate : 1;
      anchor(snapshot.currentTimeSec);
      resetDisplay(snapshot.currentTimeSec);
      if (snapshot.durationSec > 0) duration = snapshot.durationSec;
      if (!readyEmitted) emitReady();
    },
    async play(untilSec) {
      if (disposed) throw new Error(TRANSPORT_DISPOSED);
      if (playing) return;
      await stateCommand("play", waitFor(["onPlay"], "play"), () => commands.play(untilSec), async () => {
        if (playing) return true;
        const snapshot = await commands.snapshot();
        if (!snapshot.playing) return false;
        handleEvent({ event: "playing" });
        return true;
      });
    },
    async hold(untilSec) {
      if (disposed) return;
      await commands.hold(untilSec);
    },
    async pause() {
      if (disposed || !playing) return;
      await stateCommand("pause", waitFor(["onPause", "onFinish"], "pause"), () => commands.pause(), async () => {
        if (!playing) return true;
        const snapshot = await commands.snapshot();
        if (snapshot.playing) return false;
        handleEvent({ event: "paused" });
        return true;
      });
    },
    async seek(t) {
      if (disposed) return;
      abortSeek?.();
      let aborted = false;
      let released = false;
      let breaker: ReturnType<typeof setTimeout> | undefined;
      armGuard(t);
      anchor(t);
      resetDisplay(t);
      const waiter = waitFor(["onSeeked"], "seek", (sec) => Math.abs(sec - t) <= SEEK_ACK_MATCH_SEC);
      waiter.promise.catch(() => undefined);
      const abort = () => {
        aborted = true;
        waiter.cancel();
        if (breaker !== undefined) clearTimeout(breaker);
      };
      abortSeek = abort;
      // Seeks stacked in one turn reach the engine only with the last target.
      await Promise.resolve();
      if (disposed || aborted) return;
      try {
        await commands.seek(t);
      } catch (error) {
        abort();
        throw error;
      }
      if (disposed || aborted) return;
      const release = () => {
        if (released || aborted || disposed) return;
        released = true;
        emit("onSeeked", t);
        emit("onTimeUpdate", t);
      };
      const settle = (async () => {
        try {
          await waiter.promise;
          return true;
        } catch {
          // Not acknowledged: ask the engine.
        }
        const outcome = await reconcile(async () => {
          const snapshot = await commands.snapshot();
          if (aborted || disposed) return true;
          const sec = snapshot.currentTimeSec;
          armGuard(sec);
          anchor(sec);
          resetDisplay(sec);
          emit("onSeeked", sec);
          emit("onTimeUpdate", sec);
          return true;
        }, () => aborted);
        if (outcome === false) release();
        return outcome === true;
      })();
      const breakerDone = new Promise<void>((resolve) => {
        breaker = setTimeout(() => {
          release();
          resolve();
        }, SEEK_ABORT_BREAKER_MS);
      });
      await Promise.race([
        settle.then((confirmed) => {
          if (confirmed && breaker !== undefined) clearTimeout(breaker);
        }),
        breakerDone,
      ]);
      if (abortSeek === abort) abortSeek = null;
    },
    async setRate(r) {
      if (disposed) return;
      if (playing) {
        // The new rate applies from the display's current position on.
        const from = Math.max(getDisplayTime(), authority);
        anchorTime = from;
        anchorAt = now();
        resetDisplay(Math.max(lastDisplay, from));
      }
      rate = r;
      await commands.setRate(r);
    },
    getCurrentTime: () => authority,
    getDisplayTime,
    getEngineTime,
    isPlaying: () => playing,
    getDuration: () => duration,
    subscribe,
    dispose() {
      if (disposed) return;
      disposed = true;
      abortSeek?.();
      abortSeek = null;
      listeners = [];
      commands.stop().catch(() => undefined);
      playing = false;
    },
  };
}
