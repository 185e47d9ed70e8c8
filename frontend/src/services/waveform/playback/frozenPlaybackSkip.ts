// Continuous playback jumps over frozen segments: runs of frozen segments merge into windows and a
// playhead inside a window jumps to its end.

export type FrozenWindow = { startSec: number; endSec: number };

export const FROZEN_SKIP_MARGIN_SEC = 0.02;

type FrozenLike = { start_sec: number; end_sec: number; frozen?: boolean };

export const isSegmentFrozen = (s: FrozenLike) => s.frozen === true;

export function coalesceFrozenRanges(segments: readonly FrozenLike[]): FrozenWindow[] {
  const windows: FrozenWindow[] = [];
  for (const s of segments) {
    if (!isSegmentFrozen(s)) continue;
    const start = Math.min(s.start_sec, s.end_sec);
    const end = Math.max(s.start_sec, s.end_sec);
    if (!(end > start)) continue;
    const last = windows.at(-1);
    if (last && start <= last.endSec + FROZEN_SKIP_MARGIN_SEC) last.endSec = Math.max(last.endSec, end);
    else windows.push({ startSec: start, endSec: end });
  }
  return windows;
}

export function resolveFrozenPlaybackSkipTargetSec(playheadSec: number, segments: readonly FrozenLike[]): number | null {
  if (!Number.isFinite(playheadSec)) return null;
  for (const w of coalesceFrozenRanges(segments)) {
    if (w.startSec <= playheadSec && playheadSec < w.endSec - FROZEN_SKIP_MARGIN_SEC) return w.endSec;
  }
  return null;
}
