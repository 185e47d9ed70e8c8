// The per-host queue of media operations: pauses, seeks, plays and the moves of a play's end on one
// media host run one after another, a play waits a short gap after the last pause, and only one gated
// play is in flight.

export const MEDIA_PAUSE_TO_PLAY_GAP_MS = 80;

export type MediaOpKind = "pause" | "seek" | "play" | "hold";
export type GateOptions = { pauseToPlayGapMs?: number; now?: () => number; wait?: (ms: number) => Promise<void> };

type HostGate = { tail: Promise<unknown>; lastPauseAt: number; playInFlight: boolean };

const gates = new WeakMap<object, HostGate>();

function gateOf(host: object): HostGate {
  let gate = gates.get(host);
  if (!gate) gates.set(host, (gate = { tail: Promise.resolve(), lastPauseAt: Number.NEGATIVE_INFINITY, playInFlight: false }));
  return gate;
}

const defaultNow = () => performance.now();
const defaultWait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// Chains `operation` behind every earlier operation of the host; a failed one does not break the chain.
export function enqueueMediaOp<T>(host: object, kind: MediaOpKind, operation: () => Promise<T> | T, options: GateOptions = {}): Promise<T> {
  const gate = gateOf(host);
  const now = options.now ?? defaultNow;
  const run = async (): Promise<T> => {
    if (kind === "play") {
      const gap = Math.max(0, options.pauseToPlayGapMs ?? MEDIA_PAUSE_TO_PLAY_GAP_MS);
      const left = gate.lastPauseAt + gap - now();
      if (gap > 0 && left > 0) await (options.wait ?? defaultWait)(left);
    }
    const result = await operation();
    if (kind === "pause") gate.lastPauseAt = now();
    return result;
  };
  const next = gate.tail.then(run, run);
  gate.tail = next.catch(() => undefined);
  return next;
}

export function tryBeginMediaPlay(host: object): boolean {
  const gate = gateOf(host);
  if (gate.playInFlight) return false;
  gate.playInFlight = true;
  return true;
}

export function endMediaPlay(host: object): void {
  gateOf(host).playInFlight = false;
}

export const isMediaPlayInFlight = (host: object): boolean => gateOf(host).playInFlight;

export function noteMediaPaused(host: object, now: () => number = defaultNow): void {
  gateOf(host).lastPauseAt = now();
}

// "busy" without doing anything while another gated play of the host is in flight.
export function runGatedMediaPlay(host: object, play: () => Promise<void> | void, options: GateOptions = {}): { status: "ok" | "busy"; done: Promise<void> } {
  if (!tryBeginMediaPlay(host)) return { status: "busy", done: Promise.resolve() };
  const done = enqueueMediaOp(host, "play", play, options).finally(() => endMediaPlay(host));
  return { status: "ok", done };
}

export function runGatedMediaPause(host: object, pause: () => Promise<void> | void, options: GateOptions = {}): Promise<void> {
  return enqueueMediaOp(host, "pause", pause, options);
}

export function runGatedMediaSeek(host: object, seek: () => Promise<void> | void, options: GateOptions = {}): Promise<void> {
  return enqueueMediaOp(host, "seek", seek, options);
}
