// One dispatcher for every transport intent, and the ordered seek: the playhead pin, the viewport
// landing, the engine seek and the committed time always happen in the same order.
import { resolveSeekTargetTime, resolveSegmentPlayFrom, resolveSelectTransportSeekTime, type SegmentPlayFromInput } from "./resolveTransportTargetTime";
import type { SegmentPlayFromResolution, TransportIntent } from "./transportTypes";

export type TransportMediaSink = {
  setTime(timeSec: number): void;
  play(): void;
  pause(): void;
  isPlaying(): boolean;
};

export type TransportDispatchDeps = {
  isReady: boolean;
  getDurationSec(): number;
  syncDisplayPlayheadAfterSeek(timeSec: number): void;
  commitSeekUi(timeSec: number): void;
  suppressPlaybackFollow(): void;
  media: TransportMediaSink;
  applySeek(timeSec: number, options: { suppressFollow?: boolean }): void | Promise<unknown>;
  runPlaySegment(args: { idx: number; playFrom: SegmentPlayFromResolution; loop: boolean }): void | Promise<void>;
  runToggleSegmentPlay(): void | Promise<void>;
  resolvePlayFromInput(idx: number, fromSec?: number): SegmentPlayFromInput | null;
  resolveSegmentResumeFromSec?(idx: number, fromSec?: number): number | undefined;
};

export async function dispatchTransportIntent(intent: TransportIntent, deps: TransportDispatchDeps): Promise<void> {
  if (!deps.isReady) return;
  switch (intent.kind) {
    case "seek":
      await deps.applySeek(resolveSeekTargetTime({ timeSec: intent.timeSec, durationSec: deps.getDurationSec() }), { suppressFollow: intent.suppressFollow });
      return;
    case "pause":
      if (deps.media.isPlaying()) deps.media.pause();
      return;
    case "playSegment": {
      const sticky = deps.resolveSegmentResumeFromSec?.(intent.idx, intent.fromSec);
      const input = deps.resolvePlayFromInput(intent.idx, sticky ?? intent.fromSec);
      if (!input) return;
      await deps.runPlaySegment({ idx: intent.idx, playFrom: resolveSegmentPlayFrom(input), loop: Boolean(intent.loop) });
      return;
    }
    case "toggleSegmentPlay":
      await deps.runToggleSegmentPlay();
      return;
    case "selectSegmentTransport": {
      const input = deps.resolvePlayFromInput(intent.idx);
      if (!input) return;
      const t = resolveSelectTransportSeekTime({ seekPolicy: intent.seekPolicy, segment: input.segment, pointerTimeSec: intent.pointerTimeSec });
      if (t !== null) await deps.applySeek(t, { suppressFollow: true });
      return;
    }
  }
}

export type OrderedSeekArgs = {
  timeSec: number;
  durationSec: number;
  beginVisualSeek(timeSec: number, options: { deferViewportFrame: boolean }): void;
  endVisualSeek(timeSec: number): void;
  snapPlaybackViewportAfterSeek?: (timeSec: number) => void;
  setTime(timeSec: number): Promise<void>;
  commitSeekUi(timeSec: number): void;
  suppressFollow?: boolean;
  suppressPlaybackFollow?: () => void;
  skipViewportSnap?: boolean;
};

export async function applyPeaksOrderedSeek(args: OrderedSeekArgs): Promise<number> {
  const t = resolveSeekTargetTime({ timeSec: args.timeSec, durationSec: args.durationSec });
  if (args.suppressFollow) args.suppressPlaybackFollow?.();
  const willSnap = Boolean(args.snapPlaybackViewportAfterSeek) && !args.skipViewportSnap;
  args.beginVisualSeek(t, { deferViewportFrame: willSnap });
  if (willSnap) args.snapPlaybackViewportAfterSeek?.(t);
  try {
    await args.setTime(t);
  } catch (error) {
    args.endVisualSeek(t);
    throw error;
  }
  args.endVisualSeek(t);
  args.commitSeekUi(t);
  return t;
}
